#include "history/GalleryCard.h"

#include "history/ThumbnailLoader.h"
#include "history/ThumbnailTile.h"
#include "support/TempHome.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class GalleryCardTest : public ::testing::Test
{
protected:
    GalleryCardTest()
    {
        FontRegistrar::registerAll();
        entry.id = QUuid::createUuid();
        entry.filePath = dir.filePath(QStringLiteral("Screenshot-2025-03-07 14.05.09.orvcap"));
        entry.sourceDescription = QStringLiteral("Screenshot-2025-03-07 14.05.09");
        entry.timestamp = QDateTime::currentDateTime();
        entry.fullImagePath = dir.filePath(QStringLiteral("abc.png"));
        entry.thumbnailPath = dir.filePath(QStringLiteral("abc.jpg"));
        entry.previewVersion = QUuid::createUuid();
    }

    void writeCache()
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(entry.fullImagePath, "PNG"));
        ASSERT_TRUE(image.scaled(256, 160).save(entry.thumbnailPath, "JPEG"));
    }

    std::unique_ptr<GalleryCard> makeCard()
    {
        GalleryCard::Actions actions;
        actions.onOpenEditor = [this] { calls << QStringLiteral("open"); };
        actions.onCopy = [this] { calls << QStringLiteral("copy"); };
        actions.onReveal = [this] { calls << QStringLiteral("reveal"); };
        actions.onDelete = [this] { calls << QStringLiteral("delete"); };
        auto card = std::make_unique<GalleryCard>(entry, GalleryDateBucket::today, actions);
        card->resize(240, card->heightForWidth(240));
        card->setDragRunner([this](QMimeData *data, const QImage &preview) {
            dragged.append(data->urls());
            previews.append(preview.size());
            delete data;
        });
        card->show();
        return card;
    }

    // Press on `widget` and move far enough to start a drag.
    static void dragFrom(QWidget *widget)
    {
        const QPoint start = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 30)),
                         QPointF(widget->mapToGlobal(start + QPoint(30, 30))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 30));
    }

    QTemporaryDir dir;
    CaptureHistoryEntry entry;
    QStringList calls;
    QList<QList<QUrl>> dragged;
    QList<QSize> previews;
};

} // namespace

TEST(GalleryCardTitleTest, TitlesComeFromTheKindWordBeforeADate)
{
    const struct
    {
        const char *name;
        const char *title;
    } rows[] = {
        {"Screenshot-2025-03-07 14.05.09", "Screenshot"},
        {"Screenshot-2025-03-07 14.05.09 2", "Screenshot"},
        {"Screen Recording 2025-03-07 at 14.05", "Screen Recording"},
        {"Recording_2025-03-07", "Recording"},
        {"screenshot-2025-03-07", "screenshot-2025-03-07"},
        {"Screenshot 2 2025-03-07", "Screenshot 2 2025-03-07"},
        {"Invoice draft", "Invoice draft"},
        {"Screenshot-2025-3-07", "Screenshot-2025-3-07"},
        {"", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GalleryCard::titleFor(QString::fromUtf8(row.name)), QString::fromUtf8(row.title));
    }
}

TEST_F(GalleryCardTest, ShowsTitleTimeBadgeAndTags)
{
    writeCache();
    auto card = makeCard();
    EXPECT_EQ(card->title(), QStringLiteral("Screenshot"));
    EXPECT_EQ(card->titleLine()->toolTip(), entry.sourceDescription);
    EXPECT_EQ(card->timeText(), GalleryDateBuckets::timeLabel(GalleryDateBucket::today, entry.timestamp));
    EXPECT_EQ(card->flagBadge()->toolTip(), QStringLiteral("Re-editable .orvcap"));
    EXPECT_EQ(card->typeTag()->accessibleName(), QStringLiteral(".orvcap"));
    EXPECT_EQ(card->typeLabel()->accessibleName(), QStringLiteral("ORVCAP"));
    // The thumbnail arrives through the loader and hides the placeholder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->tile()->hasImage(); }, 5000));
    EXPECT_FALSE(card->tile()->placeholder()->isVisible());
    EXPECT_FALSE(ThumbnailLoader::cached(entry.thumbnailPath, entry.previewVersion).isNull());
}

TEST_F(GalleryCardTest, HoverShowsChipsHandleAndSkyBorder)
{
    auto card = makeCard();
    EXPECT_EQ(card->borderColor(), OV::lineSoft.resolved(card.get()));
    for (QAbstractButton *chip : card->chips())
        EXPECT_FALSE(chip->isVisible());
    EXPECT_FALSE(card->dragHandle()->isVisible());
    EXPECT_TRUE(card->typeLabel()->isVisible());

    card->setHovered(true);
    EXPECT_EQ(card->borderColor(), OV::sky.resolved(card.get()));
    QStringList tips;
    for (QAbstractButton *chip : card->chips()) {
        EXPECT_TRUE(chip->isVisible());
        tips << chip->toolTip();
    }
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Reveal in file manager"), QStringLiteral("Copy to clipboard"),
                                 QStringLiteral("Delete")}));
    EXPECT_TRUE(card->dragHandle()->isVisible());
    EXPECT_EQ(card->dragHandle()->toolTip(), QStringLiteral("Drag into file manager, Slack, Mail\u2026"));
    EXPECT_FALSE(card->typeLabel()->isVisible());
    // The chips sit at the top right, the handle at the bottom right.
    EXPECT_GT(card->chips().last()->mapTo(card.get(), QPoint()).x(), card->width() / 2);
    EXPECT_LT(card->chips().first()->mapTo(card.get(), QPoint()).y(), card->tile()->height() / 2);
    EXPECT_GT(card->dragHandle()->mapTo(card.get(), QPoint()).y(), card->tile()->height() / 2);

    card->setHovered(false);
    EXPECT_EQ(card->borderColor(), OV::lineSoft.resolved(card.get()));
    EXPECT_FALSE(card->dragHandle()->isVisible());
    EXPECT_TRUE(card->typeLabel()->isVisible());
}

TEST_F(GalleryCardTest, ClicksRunTheirOwnActionOnly)
{
    auto card = makeCard();
    card->setHovered(true);
    QTest::mouseClick(card.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, card->height() - 10));
    EXPECT_EQ(calls, QStringList{QStringLiteral("open")});
    calls.clear();
    for (QAbstractButton *chip : card->chips())
        QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("reveal"), QStringLiteral("copy"), QStringLiteral("delete")}));
    calls.clear();
    // A double click opens once, not twice.
    QTest::mouseDClick(card.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, card->height() - 10));
    EXPECT_LE(calls.size(), 1);
    calls.clear();
    // A click on the handle is not a click on the card.
    QTest::mouseClick(card->dragHandle(), Qt::LeftButton);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(GalleryCardTest, ContextMenuOffersTheSameActions)
{
    auto card = makeCard();
    std::unique_ptr<QMenu> menu(card->makeContextMenu(nullptr));
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (!action->isSeparator())
            action->trigger();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Annotate"), QStringLiteral("Copy"),
                                  QStringLiteral("Reveal in file manager"), QStringLiteral("-"),
                                  QStringLiteral("Delete")}));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open"), QStringLiteral("copy"), QStringLiteral("reveal"),
                                  QStringLiteral("delete")}));
}

TEST_F(GalleryCardTest, OnlyTheHandleDragsOutTheCachedPNG)
{
    writeCache();
    auto card = makeCard();
    card->setHovered(true);
    dragFrom(card->tile());
    EXPECT_TRUE(dragged.isEmpty()) << "the card itself starts no drag";
    dragFrom(card->dragHandle());
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0], QList<QUrl>{QUrl::fromLocalFile(entry.fullImagePath)});
    EXPECT_EQ(previews[0], QSize(150, 94));
    EXPECT_TRUE(calls.isEmpty()) << "dragging is not clicking";
}

TEST_F(GalleryCardTest, MissingCacheKeepsThePlaceholderAndDragsNothing)
{
    auto card = makeCard();
    card->setHovered(true);
    QTest::qWait(100);
    EXPECT_FALSE(card->tile()->hasImage());
    EXPECT_TRUE(card->tile()->placeholder()->isVisible());
    dragFrom(card->dragHandle());
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_TRUE(dragged[0].isEmpty());
    EXPECT_EQ(previews[0], QSize(25, 25)) << "the handle's chip as the picture";
}
