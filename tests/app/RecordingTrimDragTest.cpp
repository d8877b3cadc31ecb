// A recording with a pause, made by the running application, trimmed in the trim editor
// by dragging both handles with the real pointer at several speeds: Save writes exactly
// the stretch the editor shows.

#include "app/MenuActions.h"
#include "app/RunningAppFixture.h"
#include "recording/TrimExport.h"
#include "screenrecording/RecordingCoordinator.h"
#include "screenrecording/TrimEditorWindow.h"
#include "screenrecording/TrimEditorWindowController.h"
#include "screenrecording/TrimStrip.h"
#include "support/BrowserRecorder.h"
#include "support/RecordedMedia.h"
#include "support/ServedTools.h"
#include "support/Utf8.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

namespace {

class RecordingTrimDragTest : public RunningAppFixture
{
protected:
    RecordingCoordinator &recording() { return delegate->captureServices()->recording(); }

    bool waitForState(RecordingState state, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return recording().status().state == state; }, timeoutMs);
    }

    // About 2 s, a pause of 1 s, 3 s more.
    std::optional<QString> recordWithAPause()
    {
        signIn();
        defaults.set(SettingsKeys::recordingCountdownDuration, qlonglong(0));
        defaults.set(SettingsKeys::recordingDefaultFormat, s("mp4"));
        // Small frames keep the three saves quick.
        defaults.set(SettingsKeys::recordingMaxResolution, s("480"));
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
        launch();
        delegate->captureServices()->menuActions().services().startFullDisplayRecording();
        if (!waitForState(RecordingState::recording))
            return std::nullopt;
        QTest::qWait(2000);
        recording().pauseRecording();
        QTest::qWait(1000);
        recording().resumeRecording();
        QTest::qWait(3000);
        QCoro::Task<> stopping = recording().stopRecording();
        Q_UNUSED(stopping);
        if (!QTest::qWaitFor([&] { return recording().lastOutputPath().has_value(); }, 30000))
            return std::nullopt;
        return recording().lastOutputPath();
    }

    // Presses the pointer on a handle, moves it `pixels` (negative: left) in steps of
    // `step` every `everyMs`, and lets go, as a user's drag reaches the X server.
    static void drag(TrimStrip &strip, bool startHandle, int pixels, int step, int everyMs)
    {
        const QRectF handle = startHandle ? strip.startHandleRect() : strip.endHandleRect();
        const QPoint from = strip.mapToGlobal(handle.center().toPoint());
        movePointer(from);
        ASSERT_TRUE(xdotool({s("mousedown"), s("1")}));
        QTest::qWait(everyMs);
        const int direction = pixels < 0 ? -1 : 1;
        for (int moved = 0; moved < std::abs(pixels);) {
            moved = std::min(moved + step, std::abs(pixels));
            ASSERT_TRUE(xdotool({s("mousemove"), QString::number(from.x() + direction * moved),
                                 QString::number(from.y())}));
            QTest::qWait(everyMs);
        }
        ASSERT_TRUE(xdotool({s("mouseup"), s("1")}));
        QTest::qWait(everyMs);
    }
};

} // namespace

TEST_F(RecordingTrimDragTest, SaveWritesTheStretchShownWhateverTheDragSpeed)
{
    // The finished recording is opened in a stand-in for the desktop's player.
    BrowserRecorder player({s("video/mp4")});
    const std::optional<QString> made = recordWithAPause();
    ASSERT_TRUE(made);
    struct Speed
    {
        const char *name;
        int step;
        int everyMs;
    };
    const Speed speeds[] = {{"slow", 1, 15}, {"quick", 10, 30}, {"flung", 60, 10}};
    TrimEditorWindowController editors(clock);
    int copy = 0;
    for (const Speed &speed : speeds) {
        SCOPED_TRACE(speed.name);
        const QString path = QFileInfo(*made).absolutePath() + s("/trim-%1.mp4").arg(++copy);
        ASSERT_TRUE(QFile::copy(*made, path));
        editors.open(path, [](const QString &) {});
        QPointer<TrimEditorWindow> window = editors.window();
        ASSERT_TRUE(window);
        if (!window->isLoaded()) {
            QSignalSpy loaded(window.data(), &TrimEditorWindow::loaded);
            ASSERT_TRUE(loaded.wait(20000));
        }
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        TrimStrip &strip = *window->strip();
        const int width = strip.width();
        drag(strip, true, width / 6, speed.step, speed.everyMs);
        drag(strip, false, -width / 7, speed.step, speed.everyMs);
        const double start = window->trimStart();
        const double end = window->trimEnd();
        ASSERT_GT(start, 0.3);
        ASSERT_LT(end, window->duration() - 0.3);
        const QString shown = window->findChild<QLabel *>(s("selectedLabel"))->text();
        // A loaded machine drops frames while recording: the cut lands between frames
        // that may lie further apart than 1/30 s.
        const double tolerance = TrimExport::lengthTolerance(path, start, end) + 0.001;

        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 60000))
            << "the save did not finish";
        const double written = mediaDuration(path);
        EXPECT_NEAR(written, end - start, tolerance) << shown.toStdString();
        // What the label says ("0:04.8 selected": whole tenths).
        const QStringList minutesAndSeconds = shown.section(u' ', 0, 0).split(u':');
        ASSERT_EQ(minutesAndSeconds.size(), 2) << shown.toStdString();
        const double labelled =
            minutesAndSeconds[0].toDouble() * 60 + minutesAndSeconds[1].toDouble();
        EXPECT_GE(written, labelled - tolerance) << shown.toStdString();
        EXPECT_LT(written, labelled + 0.1 + tolerance) << shown.toStdString();
    }
}
