#include "history/CaptureGalleryView.h"

#include "ColdDocuments.h"
#include "GalleryFixture.h"
#include "history/CountPill.h"
#include "history/GalleryCard.h"
#include "history/GalleryCardGrid.h"
#include "history/GalleryDateHeader.h"
#include "history/GalleryGroupView.h"
#include "history/ThumbnailTile.h"
#include "history/ViewAllButton.h"
#include "support/FitCheck.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

namespace {

class CaptureGalleryViewTest : public GalleryFixture
{
protected:
    std::unique_ptr<CaptureGalleryView> makeGallery()
    {
        auto gallery = std::make_unique<CaptureGalleryView>(coordinator->history(), actions);
        gallery->resize(900, 700);
        gallery->show();
        return gallery;
    }

    static QStringList headerTitles(const GalleryGroupView *group)
    {
        QStringList titles;
        for (const GalleryDateHeader *header : group->dateHeaders())
            titles << header->title();
        return titles;
    }

    static int cardCount(const GalleryGroupView *group)
    {
        int count = 0;
        for (const GalleryCardGrid *grid : group->grids())
            count += int(grid->cards().size());
        return count;
    }

    static void answer(QMessageBox *alert, const QString &buttonText)
    {
        ASSERT_TRUE(alert);
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text().remove(u'&') == buttonText) {
                button->click();
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    }
};

} // namespace

TEST_F(CaptureGalleryViewTest, EmptyHistoryShowsBothEmptyGroups)
{
    auto gallery = makeGallery();
    for (GalleryGroupView *group : {gallery->recentGroup(), gallery->savedGroup()}) {
        SCOPED_TRACE(group->title().toStdString());
        EXPECT_EQ(group->countPill()->text(), QStringLiteral("0"));
        EXPECT_TRUE(group->emptyNote()->isVisible());
        EXPECT_FALSE(group->hintLabel()->isVisible());
        EXPECT_FALSE(group->viewAllButton()->isVisible());
        EXPECT_TRUE(group->dateHeaders().isEmpty());
    }
    EXPECT_EQ(gallery->recentGroup()->emptyNote()->accessibleName(),
              QStringLiteral("No new captures. Use the buttons above to take one."));
    EXPECT_EQ(gallery->savedGroup()->emptyNote()->accessibleName(),
              QStringLiteral("Nothing saved yet \u2014 annotate a capture and it lands here."));
}

TEST_F(CaptureGalleryViewTest, GroupsShowTheir12NewestByDateWithFullCounts)
{
    const QDateTime now = QDateTime::currentDateTime();
    // 8 old recent captures, then 13 of today; 2 saved: one today, one long ago.
    for (int i = 0; i < 8; ++i)
        add(QStringLiteral("old %1").arg(i), now.addDays(-40).addSecs(i));
    for (int i = 0; i < 13; ++i)
        add(QStringLiteral("new %1").arg(i), now.addSecs(-600 + i));
    add(QStringLiteral("marked old"), now.addDays(-60), true);
    add(QStringLiteral("marked new"), now.addSecs(-5), true);
    auto gallery = makeGallery();

    GalleryGroupView *recent = gallery->recentGroup();
    EXPECT_EQ(recent->countPill()->count(), 21);
    EXPECT_EQ(recent->viewAllButton()->text(), QStringLiteral("View all (21)"));
    EXPECT_TRUE(recent->hintLabel()->isVisible());
    EXPECT_FALSE(recent->emptyNote()->isVisible());
    EXPECT_EQ(cardCount(recent), 12);
    // The 12 newest are all of today: the old ones are not shown, so no "Earlier".
    EXPECT_EQ(headerTitles(recent), QStringList{QStringLiteral("Today")});
    EXPECT_EQ(gallery->cards().first()->entry().sourceDescription, QStringLiteral("new 12"))
        << "newest first";

    GalleryGroupView *saved = gallery->savedGroup();
    EXPECT_EQ(saved->countPill()->count(), 2);
    EXPECT_EQ(headerTitles(saved),
              (QStringList{QStringLiteral("Today"), QStringLiteral("Earlier")}));
    EXPECT_EQ(
        recent->hintLabel()->text(),
        QStringLiteral("Fresh captures \u2014 not annotated yet. Click to open in the editor."));
    EXPECT_EQ(saved->hintLabel()->text(), QStringLiteral("Annotated and saved. Click to re-open."));

    // "View all" opens the Screenshots folder, from either group.
    recent->viewAllButton()->click();
    saved->viewAllButton()->click();
    EXPECT_EQ(openedFolders,
              (QList<QString>{history.currentDirectory(), history.currentDirectory()}));
}

TEST_F(CaptureGalleryViewTest, FollowsTheHistoryAsItChanges)
{
    auto gallery = makeGallery();
    const CaptureHistoryEntry first = add(QStringLiteral("one"));
    ASSERT_EQ(gallery->cards().size(), 1);
    EXPECT_EQ(gallery->recentGroup()->countPill()->count(), 1);

    // A saved edit moves the card from "Recent" to "Saved".
    AnnotationDocument edited(solid(QSize(96, 60), Qt::yellow));
    edited.add(Annotation::make(AnnotationShape::Rect{QRectF(1, 1, 8, 8), Qt::red, 2}));
    awaitTask(history.update(first.id, edited.baseImage(), &edited));
    EXPECT_EQ(gallery->recentGroup()->countPill()->count(), 0);
    EXPECT_EQ(gallery->savedGroup()->countPill()->count(), 1);
    ASSERT_EQ(gallery->cards().size(), 1);
    EXPECT_EQ(gallery->cards().first()->entry().filePath, first.filePath);

    // The hovered card stays hovered across a rebuild.
    gallery->setHoveredID(first.id);
    add(QStringLiteral("two"));
    int hovered = 0;
    for (GalleryCard *card : gallery->cards())
        hovered += card->isHovered() ? 1 : 0;
    EXPECT_EQ(hovered, 1);
    gallery->setHoveredID(std::nullopt);
    for (GalleryCard *card : gallery->cards())
        EXPECT_FALSE(card->isHovered());
}

TEST_F(CaptureGalleryViewTest, CopyPutsTheFlattenedImageOnTheClipboardAsPNG)
{
    const CaptureHistoryEntry entry =
        add(QStringLiteral("copied"), QDateTime::currentDateTime(), true);
    auto gallery = makeGallery();
    ASSERT_EQ(gallery->cards().size(), 1);
    gallery->cards().first()->setHovered(true);
    gallery->cards().first()->chips()[1]->click();
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !QImage::fromData(clipboardPNG(), "PNG").isNull(); }, 5000));
    const QImage pasted = QImage::fromData(clipboardPNG(), "PNG");
    ASSERT_FALSE(pasted.isNull());
    EXPECT_EQ(pasted.size(), QSize(96, 60));
    // The markup is in the copy: the rectangle's red outline at its corner.
    const QColor edge(pasted.pixel(14, 4));
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 80);
    EXPECT_EQ(QColor(pasted.pixel(50, 40)), QColor(Qt::darkGreen));

    // Without the cached image the clipboard keeps what it had.
    QFile::remove(entry.fullImagePath);
    coordinator->copyToClipboard(solid(QSize(3, 3), Qt::blue));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QImage::fromData(clipboardPNG(), "PNG").size() == QSize(3, 3); }, 5000));
    gallery->copy(entry);
    QTest::qWait(50);
    EXPECT_EQ(QImage::fromData(clipboardPNG(), "PNG").size(), QSize(3, 3));
}

TEST_F(CaptureGalleryViewTest, ClickReopensTheDocumentInTheInlineEditor)
{
    const CaptureHistoryEntry entry =
        add(QStringLiteral("reopen me"), QDateTime::currentDateTime(), true);
    auto gallery = makeGallery();
    GalleryCard *card = gallery->cards().first();
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(20, card->height() - 8));
    ASSERT_TRUE(editors->inlineEditorDocument());
    EXPECT_EQ(coordinator->inlineEditorEntryID(), entry.id);
    EXPECT_EQ(editors->inlineEditorResult()->source.description(), entry.sourceDescription);
    // The document with its markup, not the flattened picture.
    EXPECT_EQ(editors->inlineEditorDocument()->annotations().size(), 1);
    EXPECT_EQ(QColor(editors->inlineEditorDocument()->baseImage().pixel(4, 4)),
              QColor(Qt::darkGreen));
}

TEST_F(CaptureGalleryViewTest, RevealSelectsTheDocumentEvenWithoutItsCache)
{
    const CaptureHistoryEntry entry = add(QStringLiteral("shown"));
    QFile::remove(entry.fullImagePath);
    QFile::remove(entry.thumbnailPath);
    auto gallery = makeGallery();
    gallery->cards().first()->setHovered(true);
    gallery->cards().first()->chips()[0]->click();
    EXPECT_EQ(revealed, QList<QString>{entry.filePath});
}

TEST_F(CaptureGalleryViewTest, DeleteAsksFirstAndRemovesTheFilesForGood)
{
    const CaptureHistoryEntry kept = add(QStringLiteral("kept"));
    const CaptureHistoryEntry doomed = add(QStringLiteral("doomed"));
    auto gallery = makeGallery();

    gallery->askToDelete(doomed);
    ASSERT_TRUE(gallery->deleteAlert());
    EXPECT_EQ(gallery->deleteAlert()->text(), CaptureGalleryView::deleteTitle);
    EXPECT_EQ(gallery->deleteAlert()->informativeText(), CaptureGalleryView::deleteMessage);
    answer(gallery->deleteAlert(), QStringLiteral("Cancel"));
    EXPECT_FALSE(gallery->pendingDelete());
    settle();
    EXPECT_EQ(history.entries().size(), 2);

    gallery->askToDelete(doomed);
    answer(gallery->deleteAlert(), QStringLiteral("Delete"));
    EXPECT_FALSE(gallery->pendingDelete());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().size() == 1; }, 5000));
    EXPECT_EQ(history.entries().first().filePath, kept.filePath);
    EXPECT_FALSE(QFileInfo::exists(doomed.filePath));
    EXPECT_FALSE(QFileInfo::exists(doomed.fullImagePath));
    EXPECT_FALSE(QFileInfo::exists(doomed.thumbnailPath));
    // Gone for good: nothing went to a trash folder.
    EXPECT_FALSE(QDir(home.dataHome() + QStringLiteral("/Trash")).exists());
    ASSERT_EQ(gallery->cards().size(), 1);
    EXPECT_EQ(gallery->cards().first()->entry().filePath, kept.filePath);
}

TEST_F(CaptureGalleryViewTest, DeleteConfirmedAfterAReloadStillRemovesThatScreenshot)
{
    add(QStringLiteral("other"));
    const CaptureHistoryEntry doomed = add(QStringLiteral("doomed"));
    auto gallery = makeGallery();
    gallery->askToDelete(doomed);
    // The folder is read again while the question is up: every id changes.
    awaitTask(history.loadEntries());
    ASSERT_NE(listed(doomed.filePath)->id, doomed.id);
    answer(gallery->deleteAlert(), QStringLiteral("Delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().size() == 1; }, 5000));
    EXPECT_FALSE(listed(doomed.filePath));
    EXPECT_FALSE(QFileInfo::exists(doomed.filePath));
}

TEST_F(CaptureGalleryViewTest, AColdReloadPaintsAtOnceAndTheShownCardsGetTheirThumbnailsFirst)
{
    // 20 fresh captures, of which "Recent" shows 12, then 12 annotated ones, all shown in
    // "Saved": listed newest first, the 8 shown nowhere would come before those.
    const QStringList paths = writeColdDocuments(history.currentDirectory(), 32, 20);
    auto gallery = makeGallery();
    awaitTask(history.loadEntries());
    const auto withoutImage = [&] {
        int missing = 0;
        for (GalleryCard *card : gallery->cards())
            missing += card->tile()->hasImage() ? 0 : 1;
        return missing;
    };
    ASSERT_EQ(gallery->cards().size(), 24);
    EXPECT_EQ(gallery->savedGroup()->countPill()->text(), QStringLiteral("12"));
    EXPECT_GT(withoutImage(), 12) << "the cards are there before their thumbnails";
    for (GalleryCard *card : gallery->cards())
        EXPECT_NE(card->tile()->hasImage(), !card->tile()->placeholder()->isHidden());

    ASSERT_TRUE(QTest::qWaitFor([&] { return withoutImage() == 0; }, 60000));
    EXPECT_GT(history.pendingDerivedImages(), 0)
        << "documents shown nowhere wait for the ones shown";
    awaitTask(history.derivedImagesReady(), 60000);
    for (const CaptureHistoryEntry &entry : history.entries())
        EXPECT_TRUE(QFileInfo::exists(entry.thumbnailPath)) << qPrintable(entry.sourceDescription);
}

// At the widths the screenshot section gives the gallery (the main window's opening and
// smallest, less its rail), light and dark, with a card hovered: its chips, pills and
// long title fit, and so do the group headers.
TEST_F(CaptureGalleryViewTest, FitsAtTheWindowsWidthsWithACardHovered)
{
    const QDateTime now = QDateTime::currentDateTime();
    const CaptureHistoryEntry first =
        add(QStringLiteral("Quarterly close of the invoicing workspace, second pass"), now);
    add(QStringLiteral("Screenshot 2026-12-01 at 10.00.00"), now.addDays(-30));
    add(QStringLiteral("marked"), now.addSecs(-5), true);
    auto gallery = makeGallery();
    gallery->setHoveredID(first.id);
    EXPECT_EQ(fitReportAcross(gallery.get(), {QSize(900 - 52, 440), QSize(720 - 52, 360)}), "");
}
