#include "screenrecording/RecordingGalleryView.h"

#include "history/CountPill.h"
#include "history/GalleryCardGrid.h"
#include "history/GalleryDateHeader.h"
#include "history/GalleryGroupView.h"
#include "history/ViewAllButton.h"
#include "recording/RecordingHistory.h"
#include "screenrecording/RecordingCard.h"
#include "support/AwaitTask.h"
#include "support/BrowserRecorder.h"
#include "support/FakeClock.h"
#include "support/FileManagerStandIn.h"
#include "support/FitCheck.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Short recordings made once per run by ffmpeg's test sources.
struct Media
{
    QString mp4;     // 1 s
    QString longMp4; // 3 s
    QString gif;
    QString mov;
};

void makeWithFfmpeg(const QStringList &arguments)
{
    const ToolRun run =
        runTool(s("ffmpeg"), QStringList{s("-v"), s("error"), s("-y")} + arguments, {}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

const Media &media()
{
    static QTemporaryDir dir;
    static const Media made = [] {
        Media m;
        m.mp4 = dir.filePath(s("short.mp4"));
        m.longMp4 = dir.filePath(s("long.mp4"));
        m.gif = dir.filePath(s("clip.gif"));
        m.mov = dir.filePath(s("clip.mov"));
        const QStringList h264{s("-c:v"), s("libx264"), s("-pix_fmt"), s("yuv420p")};
        const auto source = [](const char *duration) {
            return QStringList{s("-f"), s("lavfi"), s("-i"),
                               s("testsrc=size=160x100:rate=10:duration=") + s(duration)};
        };
        makeWithFfmpeg(source("1") + h264 + QStringList{m.mp4});
        makeWithFfmpeg(source("3") + h264 + QStringList{m.longMp4});
        makeWithFfmpeg(source("0.5") + QStringList{m.gif});
        makeWithFfmpeg(source("1") + h264 + QStringList{m.mov});
        return m;
    }();
    return made;
}

// A trim editor that only remembers what it was opened on and how to report a save.
struct TrimEditorStandIn
{
    QStringList opened;
    std::function<void(const QString &)> onSaved;
};

class RecordingGalleryViewTest : public ::testing::Test, protected SettingsHome
{
protected:
    RecordingGalleryViewTest()
    {
        FontRegistrar::registerAll();
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        history = std::make_unique<RecordingHistory>(settings, center, clock, nullptr, false);
    }
    ~RecordingGalleryViewTest() override
    {
        gallery.reset();
        history.reset();
        QCoreApplication::processEvents();
    }

    QString recordings() const { return RecordingHistory::currentDirectory(settings); }

    // Files a copy of `source` in the Recordings folder as `name`, last changed `when`.
    QString place(const QString &source, const QString &name,
                  const QDateTime &when = QDateTime::currentDateTime())
    {
        const QString path = recordings() + u'/' + name;
        QDir().mkpath(recordings());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path)) << path.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        return path;
    }

    void load() { awaitTask(history->loadEntries(), 30000); }

    // The gallery with actions that record what they were asked, unless `defaults`.
    void makeGallery(bool defaults = false)
    {
        RecordingGalleryView::Actions actions;
        if (!defaults) {
            actions.play = [this](const QString &path) { played << path; };
            actions.reveal = [this](const QString &path) { revealed << path; };
            actions.openFolder = [this](const QString &folder) { openedFolders << folder; };
        }
        actions.openTrimEditor = [this](const QString &path,
                                        std::function<void(const QString &)> onSaved) {
            editor.opened << path;
            editor.onSaved = std::move(onSaved);
        };
        gallery = std::make_unique<RecordingGalleryView>(*history, settings, actions);
        gallery->resize(900, 700);
        gallery->show();
    }

    RecordingCard *cardFor(const QString &path) const
    {
        for (RecordingCard *card : gallery->cards()) {
            if (card->entry().mediaPath == path)
                return card;
        }
        return nullptr;
    }

    static QStringList paths(const QList<RecordingCard *> &cards)
    {
        QStringList list;
        for (const RecordingCard *card : cards)
            list << card->entry().mediaPath;
        return list;
    }

    static QList<RecordingCard *> cardsOf(const GalleryGroupView *group)
    {
        QList<RecordingCard *> cards;
        for (const GalleryCardGrid *grid : group->grids()) {
            for (QWidget *card : grid->cards())
                cards << static_cast<RecordingCard *>(card);
        }
        return cards;
    }

    static QStringList headerTitles(const GalleryGroupView *group)
    {
        QStringList titles;
        for (const GalleryDateHeader *header : group->dateHeaders())
            titles << header->title();
        return titles;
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

    static void clickCaption(RecordingCard *card)
    {
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(20, card->height() - 10));
    }

    static QAction *menuItem(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    FakeClock clock{QDateTime::currentDateTime()};
    std::unique_ptr<RecordingHistory> history;
    std::unique_ptr<RecordingGalleryView> gallery;
    TrimEditorStandIn editor;
    QStringList played;
    QStringList revealed;
    QStringList openedFolders;
};

} // namespace

TEST_F(RecordingGalleryViewTest, EmptyStoreShowsBothEmptyGroups)
{
    makeGallery();
    for (GalleryGroupView *group : {gallery->recentGroup(), gallery->savedGroup()}) {
        SCOPED_TRACE(group->title().toStdString());
        EXPECT_EQ(group->countPill()->count(), 0);
        EXPECT_TRUE(group->emptyNote()->isVisible());
        EXPECT_FALSE(group->hintLabel()->isVisible());
        EXPECT_FALSE(group->viewAllButton()->isVisible());
        EXPECT_TRUE(group->dateHeaders().isEmpty());
    }
    EXPECT_EQ(gallery->recentGroup()->emptyNote()->accessibleName(),
              s("No new recordings. Use the buttons above to record."));
    EXPECT_EQ(gallery->savedGroup()->emptyNote()->accessibleName(),
              s("Nothing saved yet \u2014 trim a recording and it lands here."));
}

TEST_F(RecordingGalleryViewTest, ThirteenRecordingsShowTheTwelveNewestAndCountAll)
{
    const QDateTime now = QDateTime::currentDateTime();
    QStringList placed; // oldest first
    for (int i = 0; i < 13; ++i) {
        placed << place(media().mp4,
                        s("Recording-2025-03-04 10.11.%1.mp4").arg(i, 2, 10, QChar(u'0')),
                        now.addSecs(-60 * (13 - i)));
    }
    load();
    makeGallery();

    GalleryGroupView *recent = gallery->recentGroup();
    EXPECT_EQ(recent->countPill()->count(), 13);
    EXPECT_EQ(recent->viewAllButton()->total(), 13);
    EXPECT_TRUE(recent->viewAllButton()->isVisible());
    EXPECT_EQ(recent->hintLabel()->text(),
              s("Fresh recordings \u2014 trim or share. Click to open the trim editor."));
    QStringList newestFirst = placed;
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(paths(cardsOf(recent)), newestFirst.mid(0, 12))
        << "the oldest only through the folder";
    EXPECT_EQ(gallery->savedGroup()->countPill()->count(), 0);

    recent->viewAllButton()->click();
    EXPECT_EQ(openedFolders, QStringList{recordings()});
}

TEST_F(RecordingGalleryViewTest, SectionsAreOnlyTheDaysThatHaveRecordings)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString old =
        place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"), now.addDays(-21));
    const QString fresh =
        place(media().mp4, s("Recording-2025-03-25 10.11.12.mp4"), now.addSecs(-1));
    load();
    makeGallery();
    EXPECT_EQ(headerTitles(gallery->recentGroup()), (QStringList{s("Today"), s("Earlier")}));
    EXPECT_EQ(paths(gallery->cards()), (QStringList{fresh, old}));
    EXPECT_EQ(cardFor(old)->bucket(), GalleryDateBucket::earlier);
}

TEST_F(RecordingGalleryViewTest, ASavedTrimMovesTheCardToSavedUntilTheFolderIsReadAgain)
{
    const QString other = place(media().mp4, s("Recording-2025-03-04 10.11.11.mp4"),
                                QDateTime::currentDateTime().addSecs(-9));
    const QString path = place(media().longMp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery();
    ASSERT_TRUE(cardFor(path));
    EXPECT_EQ(cardFor(path)->durationText(), s("0:03"));

    clickCaption(cardFor(path));
    ASSERT_EQ(editor.opened, QStringList{path});
    EXPECT_TRUE(played.isEmpty());

    // The editor writes the shorter recording over the file and reports it.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(media().mp4, path));
    editor.onSaved(path);
    // The card moves at once and shows the trimmed length once the store has read it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<RecordingCard *> saved = cardsOf(gallery->savedGroup());
            return saved.size() == 1 && saved.first()->durationText() == s("0:01");
        },
        10000));
    RecordingCard *saved = cardsOf(gallery->savedGroup()).first();
    EXPECT_EQ(saved->entry().mediaPath, path);
    EXPECT_EQ(saved->badgeGlyph(), s("\u2702"));
    EXPECT_EQ(paths(cardsOf(gallery->recentGroup())), QStringList{other});
    EXPECT_EQ(gallery->savedGroup()->hintLabel()->text(),
              s("Trimmed and saved. Click to re-open."));

    // Reading the folder again (picking the record section) forgets the mark.
    load();
    EXPECT_TRUE(cardsOf(gallery->savedGroup()).isEmpty());
    EXPECT_EQ(paths(cardsOf(gallery->recentGroup())), (QStringList{path, other}));
}

TEST_F(RecordingGalleryViewTest, ATrimSavedAfterAReloadStillMarksItsOwnRecording)
{
    const QString other = place(media().mp4, s("Recording-2025-03-04 10.11.11.mp4"),
                                QDateTime::currentDateTime().addSecs(-9));
    const QString path = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery();
    const QUuid idBefore = cardFor(path)->entry().id;
    clickCaption(cardFor(path));
    ASSERT_EQ(editor.opened, QStringList{path});

    // The folder is read while the editor is open: every id changes.
    load();
    ASSERT_NE(cardFor(path)->entry().id, idBefore);
    editor.onSaved(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardsOf(gallery->savedGroup()).size() == 1; }, 10000));
    EXPECT_EQ(paths(cardsOf(gallery->savedGroup())), QStringList{path});
    EXPECT_EQ(paths(cardsOf(gallery->recentGroup())), QStringList{other});
}

TEST_F(RecordingGalleryViewTest, ASaveReportedAfterTheGalleryWentStillMarksTheRecording)
{
    const QString path = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery();
    clickCaption(cardFor(path));
    ASSERT_EQ(editor.opened, QStringList{path});
    // The editor window outlives the main window's section.
    gallery.reset();
    editor.onSaved(path);
    EXPECT_FALSE(history->entries().first().isTrimmed) << "marked after the editor's call returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->entries().first().isTrimmed; }, 10000));
    EXPECT_EQ(history->entries().first().mediaPath, path);
}

TEST_F(RecordingGalleryViewTest, OnlyMp4RecordingsOpenTheTrimEditor)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString gif = place(media().gif, s("Recording-2025-03-04 10.11.10.gif"), now.addSecs(-3));
    const QString mov = place(media().mov, s("Recording-2025-03-04 10.11.11.mov"), now.addSecs(-2));
    const QString mp4 = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"), now.addSecs(-1));
    load();
    makeGallery();
    for (const QString &path : {gif, mov}) {
        SCOPED_TRACE(path.toStdString());
        RecordingCard *card = cardFor(path);
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->canTrim());
        card->setHovered(true);
        EXPECT_EQ(card->chips().size(), 2);
        std::unique_ptr<QMenu> menu(card->makeContextMenu(nullptr));
        EXPECT_FALSE(menuItem(menu.get(), s("Trim\u2026")));
        clickCaption(card);
    }
    EXPECT_EQ(played, (QStringList{gif, mov}));
    EXPECT_TRUE(editor.opened.isEmpty());
    EXPECT_TRUE(cardFor(mp4)->canTrim());
    EXPECT_EQ(cardFor(gif)->durationPill(), nullptr);
}

TEST_F(RecordingGalleryViewTest, DeleteAsksFirstAndRemovesFileAndThumbnail)
{
    const QString kept = place(media().mp4, s("Recording-2025-03-04 10.11.11.mp4"),
                               QDateTime::currentDateTime().addSecs(-9));
    const QString doomed = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    const QString thumbnail = RecordingHistory::thumbnailPathFor(doomed);
    ASSERT_TRUE(QFileInfo::exists(thumbnail));
    makeGallery();

    cardFor(doomed)->setHovered(true);
    cardFor(doomed)->chips().last()->click();
    ASSERT_TRUE(gallery->deleteAlert());
    EXPECT_EQ(gallery->deleteAlert()->text(), s("Delete this recording?"));
    EXPECT_EQ(gallery->deleteAlert()->informativeText(),
              s("This removes the recording from your library. This can\u2019t be undone."));
    answer(gallery->deleteAlert(), s("Cancel"));
    EXPECT_FALSE(gallery->pendingDelete());
    QTest::qWait(100);
    EXPECT_TRUE(QFileInfo::exists(doomed));
    EXPECT_TRUE(QFileInfo::exists(thumbnail));
    EXPECT_EQ(gallery->cards().size(), 2);

    gallery->askToDelete(cardFor(doomed)->entry());
    answer(gallery->deleteAlert(), s("Delete"));
    EXPECT_FALSE(gallery->pendingDelete());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->entries().size() == 1; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(doomed));
    EXPECT_FALSE(QFileInfo::exists(thumbnail));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(paths(gallery->cards()), QStringList{kept});
}

TEST_F(RecordingGalleryViewTest, DeleteConfirmedAfterAReloadRemovesThatRecording)
{
    const QString kept = place(media().mp4, s("Recording-2025-03-04 10.11.11.mp4"),
                               QDateTime::currentDateTime().addSecs(-9));
    const QString doomed = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery();
    gallery->askToDelete(cardFor(doomed)->entry());
    load();
    answer(gallery->deleteAlert(), s("Delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->entries().size() == 1; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(doomed));
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(RecordingGalleryViewTest, LeavingACardClearsTheHoverWhicheverCardClaimedIt)
{
    const QString first = place(media().mp4, s("Recording-2025-03-04 10.11.11.mp4"),
                                QDateTime::currentDateTime().addSecs(-9));
    const QString second = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery();
    const auto enter = [](QWidget *card) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(card, &event);
    };
    const auto leave = [](QWidget *card) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(card, &event);
    };
    enter(cardFor(first));
    EXPECT_TRUE(cardFor(first)->isHovered());
    // The next card's enter can arrive before the last one's leave.
    enter(cardFor(second));
    EXPECT_FALSE(cardFor(first)->isHovered());
    EXPECT_TRUE(cardFor(second)->isHovered());
    leave(cardFor(first));
    EXPECT_FALSE(gallery->hoveredFile());
    for (RecordingCard *card : gallery->cards())
        EXPECT_FALSE(card->isHovered());

    // A rebuild keeps the card under the pointer hovered.
    enter(cardFor(second));
    load();
    EXPECT_TRUE(cardFor(second)->isHovered());
    EXPECT_FALSE(cardFor(first)->isHovered());
}

TEST_F(RecordingGalleryViewTest, ClickPlaysAGifInTheDesktopsPlayer)
{
    BrowserRecorder player({s("image/gif")});
    const QString gif = place(media().gif, s("Recording-2025-03-04 10.11.12.gif"));
    load();
    makeGallery(true);
    clickCaption(cardFor(gif));
    ASSERT_TRUE(player.waitForURL());
    EXPECT_EQ(player.files(), QStringList{gif});
}

TEST_F(RecordingGalleryViewTest, RevealSelectsTheFileInTheFileManager)
{
    const QString path = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery(true);
    FileManagerStandIn fileManager;
    ASSERT_TRUE(fileManager.start()) << fileManager.errorString().toStdString();
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);

    RecordingCard *card = cardFor(path);
    card->setHovered(true);
    ASSERT_EQ(card->chips()[1]->toolTip(), s("Reveal in file manager"));
    card->chips()[1]->click();
    ASSERT_TRUE(fileManager.waitForCalls(1));
    std::unique_ptr<QMenu> menu(card->makeContextMenu(nullptr));
    QAction *item = menuItem(menu.get(), s("Reveal in file manager"));
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_TRUE(fileManager.waitForCalls(2));
    EXPECT_EQ(fileManager.uris(), (QStringList{uri, uri}));
    for (const FileManagerStandIn::Call &call : fileManager.calls())
        EXPECT_EQ(call.method, s("ShowItems"));
}

TEST_F(RecordingGalleryViewTest, RevealWithoutAFileManagerOpensTheFolder)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_FALSE(bus->isServiceRegistered(FileManagerStandIn::serviceName).value());
    ASSERT_FALSE(bus->activatableServiceNames().value().contains(FileManagerStandIn::serviceName));
    BrowserRecorder folders({s("inode/directory")});
    const QString path = place(media().mp4, s("Recording-2025-03-04 10.11.12.mp4"));
    load();
    makeGallery(true);
    cardFor(path)->setHovered(true);
    cardFor(path)->chips()[1]->click();
    ASSERT_TRUE(folders.waitForURL());
    EXPECT_EQ(folders.files(), QStringList{recordings()});
}

// At the widths the record section gives the gallery (the main window's opening and
// smallest, less its rail), light and dark, with a card hovered: its chips, pills and
// long title fit, and so do the group headers.
TEST_F(RecordingGalleryViewTest, FitsAtTheWindowsWidthsWithACardHovered)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString hovered =
        place(media().longMp4, s("Quarterly close of the invoicing workspace.mp4"), now);
    place(media().gif, s("Recording-2026-12-01 10.00.00.gif"), now.addDays(-30));
    load();
    makeGallery();
    gallery->setHoveredFile(hovered);
    EXPECT_EQ(fitReportAcross(gallery.get(), {QSize(900 - 52, 440), QSize(720 - 52, 360)}), "");
}
