#include "mainwindow/SOPCardGrid.h"

#include "mainwindow/DeleteConfirmSheet.h"
#include "toursync/SopUploadProgress.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OVCheckbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Collects what the viewport repaints.
class PaintRecorder : public QObject
{
public:
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class SOPCardGridTest : public ::testing::Test
{
protected:
    SOPCardGridTest()
    {
        FontRegistrar::registerAll();
        for (int i = 0; i < 6; ++i) {
            TourListEntry entry;
            entry.id = QStringLiteral("tour-%1").arg(i);
            entry.name = QStringLiteral("SOP %1").arg(i);
            entry.filePath = dir.filePath(entry.id + QStringLiteral(".orvtour"));
            entry.stepCount = i;
            entry.lastModifiedAt = QDateTime(QDate(2026, 12, 15), QTime(9, 33));
            entry.thumbnailPath = dir.filePath(entry.id + QStringLiteral(".jpg"));
            entries.append(entry);
        }
        // The first is on the server and may be deleted there.
        entries[0].odooTourId = 42;
    }

    void writeThumbnail(const TourListEntry &entry, QColor color, const QDateTime &modified)
    {
        QImage image(256, 160, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(entry.thumbnailPath, "JPEG"));
        QFile file(entry.thumbnailPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    std::unique_ptr<SOPCardGrid> makeGrid()
    {
        SOPCardGrid::Actions actions;
        actions.toggleSelect = [this](const TourListEntry &e) {
            calls << QStringLiteral("toggle ") + e.id;
        };
        actions.open = [this](const TourListEntry &e) { calls << QStringLiteral("open ") + e.id; };
        actions.reveal = [this](const TourListEntry &e) {
            calls << QStringLiteral("reveal ") + e.id;
        };
        actions.remove = [this](const TourListEntry &e, bool alsoRemote) {
            calls << QStringLiteral("remove ") + e.id +
                         (alsoRemote ? QStringLiteral(" both") : QStringLiteral(" local"));
            sheetGoneBeforeRemove = current && current->deleteSheet() == nullptr;
        };
        auto grid = std::make_unique<SOPCardGrid>(
            &progress, [this] { return signedIn; }, actions);
        current = grid.get();
        grid->resize(1000, 400);
        grid->setEntries(entries);
        grid->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        return grid;
    }

    static void hover(SOPCardGrid &grid, QPoint at)
    {
        QTest::mouseMove(grid.viewport(), at);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(grid.viewport()->mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &move);
    }

    static QPoint buttonCentre(const SOPCardGrid &grid, int row, SOPCard::Button button)
    {
        return SOPCard::buttonRect(QRectF(grid.cardRect(row)), button).center().toPoint();
    }

    static DeleteConfirmSheet *waitForSheet(const SOPCardGrid &grid)
    {
        (void)QTest::qWaitFor([&] { return grid.deleteSheet() && grid.deleteSheet()->isVisible(); },
                              2000);
        return grid.deleteSheet();
    }

    QTemporaryDir dir;
    QList<TourListEntry> entries;
    SopUploadProgress progress;
    bool signedIn = true;
    QStringList calls;
    bool sheetGoneBeforeRemove = false;
    SOPCardGrid *current = nullptr;
};

} // namespace

TEST(SOPCardGridLayoutTest, ColumnsAre200To280WideAndCentred)
{
    const struct
    {
        int viewportWidth;
        int count;
        int width;
        int left;
    } rows[] = {
        // 968 free: four columns share it.
        {1000, 4, 233, 16},
        // Room for one column only, which stops at 280 and sits in the middle.
        {400, 1, 280, 60},
        // 448 free: two columns of 218.
        {480, 2, 218, 16},
        // 608 free: two columns of 280 with the rest around them; three would not fit.
        {640, 2, 280, 34},
        {1300, 6, 201, 17},
        // Narrower than one column: the card narrows rather than being cut.
        {150, 1, 118, 16},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.viewportWidth);
        const SOPCardGrid::Columns columns = SOPCardGrid::columnsFor(row.viewportWidth);
        EXPECT_EQ(columns.count, row.count);
        EXPECT_EQ(columns.width, row.width);
        EXPECT_EQ(columns.left, row.left);
    }
}

TEST_F(SOPCardGridTest, CardsFillRowsInOrderAndScroll)
{
    auto grid = makeGrid();
    grid->resize(1000, 250);
    QTest::qWait(20);
    const int width = grid->viewport()->width();
    const SOPCardGrid::Columns columns = SOPCardGrid::columnsFor(width);
    ASSERT_GE(columns.count, 2);
    EXPECT_EQ(grid->cardRect(0).topLeft(), QPoint(columns.left, 16));
    EXPECT_EQ(grid->cardRect(1).left(), columns.left + columns.width + 12);
    EXPECT_EQ(grid->cardRect(columns.count).topLeft(),
              QPoint(columns.left, 16 + SOPCard::height() + 12));
    EXPECT_EQ(grid->cardRect(0).height(), SOPCard::height());

    // Six cards in two rows do not fit 250 points: the grid scrolls, padding included.
    const int lines = (int(entries.size()) + columns.count - 1) / columns.count;
    const int content = 32 + lines * SOPCard::height() + (lines - 1) * 12;
    ASSERT_GT(content, grid->viewport()->height());
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), content - grid->viewport()->height());
    grid->scrollTo(grid->model()->index(int(entries.size()) - 1, 0));
    const QRect last = grid->cardRect(int(entries.size()) - 1);
    EXPECT_TRUE(grid->viewport()->rect().contains(last)) << "scrolled into view";
    EXPECT_EQ(grid->indexAt(last.center()).row(), int(entries.size()) - 1);
    EXPECT_FALSE(grid->indexAt(QPoint(4, 4)).isValid()) << "the padding is no card";
}

TEST_F(SOPCardGridTest, ClickOpensOrTogglesBySelectionMode)
{
    auto grid = makeGrid();
    // The title area: clear of every button and the badge.
    const QPoint onCard = grid->cardRect(1).bottomLeft() + QPoint(20, -10);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, onCard);
    EXPECT_EQ(calls, QStringList{QStringLiteral("open tour-1")});

    calls.clear();
    grid->setSelectionMode(true);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, onCard);
    EXPECT_EQ(calls, QStringList{QStringLiteral("toggle tour-1")});

    // A press that ends on another card is no click.
    calls.clear();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, onCard);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                        grid->cardRect(2).center());
    EXPECT_TRUE(calls.isEmpty());
    // Between the cards nothing happens.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(grid->cardRect(1).left() - 6, 60));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SOPCardGridTest, HoverButtonsEditRevealAndDeleteAfterTheSheet)
{
    auto grid = makeGrid();
    hover(*grid, grid->cardRect(0).center());
    EXPECT_EQ(grid->hoveredRow(), 0);
    EXPECT_TRUE(grid->lookOf(0).hovered);
    EXPECT_FALSE(grid->lookOf(1).hovered);
    EXPECT_EQ(grid->toolTipAt(buttonCentre(*grid, 0, SOPCard::Button::edit)),
              QStringLiteral("Edit SOP"));
    EXPECT_EQ(grid->toolTipAt(buttonCentre(*grid, 0, SOPCard::Button::reveal)),
              QStringLiteral("Reveal in file manager"));

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      buttonCentre(*grid, 0, SOPCard::Button::edit));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      buttonCentre(*grid, 0, SOPCard::Button::reveal));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open tour-0"), QStringLiteral("reveal tour-0")}));

    calls.clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      buttonCentre(*grid, 0, SOPCard::Button::remove));
    DeleteConfirmSheet *sheet = waitForSheet(*grid);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(calls.isEmpty()) << "nothing is deleted before the answer";
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Delete this SOP?"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_NE(sheet->remoteCheckbox(), nullptr) << "signed in, on the server, deletable there";
    EXPECT_FALSE(sheet->remoteCheckbox()->isChecked());
    sheet->remoteCheckbox()->click();
    sheet->deleteButton()->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("remove tour-0 both")});
    EXPECT_TRUE(sheetGoneBeforeRemove);
    EXPECT_EQ(grid->deleteSheet(), nullptr);
}

TEST_F(SOPCardGridTest, SheetOffersNoServerCopyWhenSignedOutAndCancelDeletesNothing)
{
    signedIn = false;
    auto grid = makeGrid();
    std::unique_ptr<QMenu> menu(grid->makeContextMenu(0, nullptr));
    menu->actions().last()->trigger();
    DeleteConfirmSheet *sheet = waitForSheet(*grid);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->remoteCheckbox(), nullptr);
    sheet->cancelButton()->click();
    EXPECT_EQ(grid->deleteSheet(), nullptr);
    EXPECT_TRUE(calls.isEmpty());

    // A SOP never uploaded offers no server copy even when signed in; confirming
    // deletes it here only.
    signedIn = true;
    menu.reset(grid->makeContextMenu(1, nullptr));
    menu->actions().last()->trigger();
    sheet = waitForSheet(*grid);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->remoteCheckbox(), nullptr);
    sheet->deleteButton()->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("remove tour-1 local")});
}

TEST_F(SOPCardGridTest, SelectionModeHasNoHoverButtonsAndClickingThereToggles)
{
    auto grid = makeGrid();
    grid->setSelectionMode(true);
    grid->setSelectedFiles({grid->entries().at(0).filePath});
    const QPoint onDelete = buttonCentre(*grid, 0, SOPCard::Button::remove);
    hover(*grid, onDelete);
    EXPECT_TRUE(grid->lookOf(0).hovered);
    EXPECT_FALSE(SOPCard::showsButtons(grid->lookOf(0)));
    EXPECT_TRUE(grid->lookOf(0).isSelected);
    EXPECT_FALSE(grid->lookOf(1).isSelected);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, onDelete);
    EXPECT_EQ(calls, QStringList{QStringLiteral("toggle tour-0")});
    EXPECT_EQ(grid->deleteSheet(), nullptr);

    EXPECT_EQ(grid->toolTipAt(grid->cardRect(0).bottomLeft() + QPoint(20, -10)),
              QStringLiteral("Deselect \u201CSOP 0\u201D"));
    EXPECT_EQ(grid->toolTipAt(grid->cardRect(1).bottomLeft() + QPoint(20, -10)),
              QStringLiteral("Select \u201CSOP 1\u201D"));
    grid->setSelectionMode(false);
    EXPECT_EQ(grid->toolTipAt(grid->cardRect(1).bottomLeft() + QPoint(20, -10)),
              QStringLiteral("Open \u201CSOP 1\u201D"));
    const QRectF badge = SOPCard::badgeRect(QRectF(grid->cardRect(1)), grid->lookOf(1).badge);
    EXPECT_EQ(grid->toolTipAt(badge.center().toPoint()), grid->lookOf(1).badge.help);
}

TEST_F(SOPCardGridTest, ContextMenuOffersTheSameActionsInBothModes)
{
    auto grid = makeGrid();
    for (const bool selecting : {false, true}) {
        SCOPED_TRACE(selecting);
        grid->setSelectionMode(selecting);
        calls.clear();
        std::unique_ptr<QMenu> menu(grid->makeContextMenu(2, nullptr));
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(texts,
                  (QStringList{QStringLiteral("Edit SOP"), QStringLiteral("Reveal in file manager"),
                               QStringLiteral("-"), QStringLiteral("Delete")}));
        menu->actions().at(0)->trigger();
        menu->actions().at(1)->trigger();
        EXPECT_EQ(calls,
                  (QStringList{QStringLiteral("open tour-2"), QStringLiteral("reveal tour-2")}));
    }
}

TEST_F(SOPCardGridTest, UploadProgressRepaintsOnlyItsCardWithTheNewBadge)
{
    entries[0].needsSync = false;
    auto grid = makeGrid();
    PaintRecorder recorder;
    grid->viewport()->installEventFilter(&recorder);
    QTest::qWait(50);
    const QRect badgeArea =
        SOPCard::badgeRect(QRectF(grid->cardRect(0)), grid->lookOf(0).badge).toAlignedRect();
    const QImage before = grid->viewport()->grab(badgeArea).toImage();
    recorder.painted = QRegion();

    progress.set(QStringLiteral("tour-0"), 2, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.painted.isEmpty(); }, 2000));
    EXPECT_TRUE((QRegion(badgeArea) - recorder.painted).isEmpty());
    EXPECT_FALSE(recorder.painted.intersects(grid->cardRect(1)));
    const SOPSyncBadge badge = grid->lookOf(0).badge;
    EXPECT_EQ(badge.text, QStringLiteral("Uploading 2 of 5 screenshots"));
    EXPECT_TRUE(badge.synced);
    EXPECT_NE(grid->viewport()->grab(badgeArea).toImage(), before);

    progress.set(QStringLiteral("tour-0"), 0, std::nullopt);
    EXPECT_EQ(grid->lookOf(0).badge.text, QStringLiteral("Synced"));
}

TEST_F(SOPCardGridTest, ThumbnailsLoadOffThePaintAndMissingOnesShowThePlaceholder)
{
    const QDateTime first = QDateTime::currentDateTime().addSecs(-60);
    writeThumbnail(entries[1], QColor(20, 160, 150), first);
    // Not an image at all.
    QFile garbage(entries[2].thumbnailPath);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a jpeg");
    garbage.close();
    auto grid = makeGrid();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->lookOf(1).thumbnail.isNull(); }, 5000));
    EXPECT_EQ(grid->lookOf(1).thumbnail.size(), QSize(256, 160));
    EXPECT_TRUE(grid->lookOf(0).thumbnail.isNull()) << "no file";
    QTest::qWait(200);
    EXPECT_TRUE(grid->lookOf(2).thumbnail.isNull()) << "unreadable file";

    const QImage shot = grid->viewport()->grab().toImage();
    const QRect loaded = grid->cardRect(1);
    EXPECT_TRUE(near(shot.pixelColor(loaded.left() + loaded.width() / 2, loaded.top() + 60),
                     QColor(20, 160, 150)));
    for (const int row : {0, 2}) {
        SCOPED_TRACE(row);
        const QRect card = grid->cardRect(row);
        // The placeholder's navy title bar, right of its three dots.
        EXPECT_TRUE(near(shot.pixelColor(card.left() + 40, card.top() + 3), OV::navy.light()));
    }

    // The file rewritten in place reads anew once the list is reloaded.
    writeThumbnail(entries[1], QColor(200, 40, 40), first.addSecs(30));
    grid->setEntries(entries);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return near(grid->lookOf(1).thumbnail.pixelColor(10, 10), QColor(200, 40, 40)); },
        5000));
}
