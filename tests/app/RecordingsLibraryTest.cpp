// The recordings library in the running application: the record section lists the
// recordings of the save folder, a click on an MP4 opens the trim editor, a trim saved
// there replaces the file and moves its card to "Saved", and picking Record on the rail
// reads the folder afresh, which brings it back to "Recent".

#include "app/RunningAppFixture.h"
#include "history/GalleryGroupView.h"
#include "mainwindow/RailButton.h"
#include "screenrecording/RecordingCard.h"
#include "screenrecording/RecordingGalleryView.h"
#include "screenrecording/TrimEditorWindow.h"
#include "screenrecording/TrimStrip.h"
#include "support/ShownWidget.h"
#include "support/TrimMedia.h"
#include "support/Utf8.h"

#include <QApplication>
#include <QDir>

namespace {

QStringList cardNames(const GalleryGroupView *group, const RecordingGalleryView &gallery)
{
    QStringList names;
    for (RecordingCard *card : gallery.cards()) {
        if (group->isAncestorOf(card))
            names << card->entry().name;
    }
    return names;
}

class RecordingsLibraryTest : public RunningAppFixture
{
protected:
    QString saveFolder() const { return home.path() + s("/Captures"); }
    QString recordingsFolder() const { return saveFolder() + s("/Recordings"); }
};

} // namespace

TEST_F(RecordingsLibraryTest, ATrimSavedInTheEditorMovesTheCardUntilTheRailReloads)
{
    ASSERT_TRUE(QDir().mkpath(recordingsFolder()));
    const QString clip = recordingsFolder() + s("/Recording-2026-12-17 10.00.00.mp4");
    ASSERT_FALSE(makeTrimRecording(clip, 6).isEmpty());
    signIn();
    defaults.set(SettingsKeys::captureSaveLocation, saveFolder());
    launch();

    delegate->openMainWindow(MainSection::record);
    RecordingGalleryView *gallery = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (gallery = shownWidget<RecordingGalleryView>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->cards().size() == 1; }, 10000));
    EXPECT_EQ(cardNames(gallery->recentGroup(), *gallery), QStringList{s("Recording-2026-12-17 10.00.00")});
    RecordingCard *card = gallery->cards().first();
    EXPECT_EQ(card->durationText(), s("0:06"));

    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(20, card->height() - 12));
    TrimEditorWindow *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = shownWidget<TrimEditorWindow>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 20000));
    EXPECT_NEAR(editor->duration(), 6.0, 0.1);

    // Keep 2 s to 5 s: the start handle dragged to 2 s, the end handle to 5 s.
    TrimStrip *strip = editor->strip();
    const TrimStripGeometry geometry = strip->geometryNow();
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, strip->startHandleRect().center().toPoint());
    QTest::mouseMove(strip, QPoint(int(geometry.xFor(2.0)), strip->height() / 2));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(int(geometry.xFor(2.0)), strip->height() / 2));
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, strip->endHandleRect().center().toPoint());
    QTest::mouseMove(strip, QPoint(int(geometry.xFor(5.0)), strip->height() / 2));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(int(geometry.xFor(5.0)), strip->height() / 2));
    const double kept = editor->trimEnd() - editor->trimStart();
    EXPECT_NEAR(editor->trimStart(), 2.0, 0.1);
    EXPECT_NEAR(editor->trimEnd(), 5.0, 0.1);

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    // The card moves to "Saved" once the store has the trimmed file's length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNames(gallery->savedGroup(), *gallery).size() == 1; }, 60000));
    EXPECT_TRUE(cardNames(gallery->recentGroup(), *gallery).isEmpty());
    EXPECT_EQ(streamLayout(clip), (QStringList{s("video:h264"), s("audio:aac"), s("audio:aac")}));
    const VideoFacts facts = videoFacts(clip);
    EXPECT_NEAR(facts.frames / facts.frameRate, kept, 1.0 / 30 + 1e-6);
    EXPECT_EQ(otherEntries(recordingsFolder(), {QFileInfo(clip).fileName()}), QStringList{})
        << "the trim left a file beside the recording";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWidget<TrimEditorWindow>() == nullptr; }, 5000))
        << "the editor stayed open after saving";

    // Picking Record on the rail reads the folder again: every recording is untrimmed.
    QWidget *window = gallery->window();
    RailButton *record = nullptr;
    for (RailButton *button : window->findChildren<RailButton *>()) {
        if (button->label() == s("Record"))
            record = button;
    }
    ASSERT_NE(record, nullptr);
    QTest::mouseClick(record, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardNames(gallery->recentGroup(), *gallery).size() == 1; }, 10000));
    EXPECT_TRUE(cardNames(gallery->savedGroup(), *gallery).isEmpty());
    EXPECT_EQ(gallery->cards().first()->durationText(), s("0:03"));
}
