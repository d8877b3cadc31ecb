#include "app/RunningAppFixture.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyAction.h"
#include "capture/QuickAccessToolbar.h"
#include "recording/CountdownOverlayWindow.h"
#include "recording/KeystrokeDisplayWindow.h"
#include "recording/ScreenOverlayWindow.h"
#include "support/EditorWindow.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The shown top-level window of type T, if there is one.
template <typename T> T *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

template <typename T> bool anyWindowOf()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<T *>(widget))
            return true;
    }
    return false;
}

class RecordingOverlaysTest : public RunningAppFixture
{
protected:
    // The application with its quick-access toolbar up, as its shortcut brings it.
    QuickAccessToolbarWindow &launchWithToolbar()
    {
        signIn();
        defaults.set(SettingsKeys::captureFlashEnabled, false);
        launch();
        CaptureServices &capture = *delegate->captureServices();
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture.hotkeys().isGrabbed(HotkeyAction::AllInOne); }, 3000));
        EXPECT_TRUE(xdotool({s("key"), s("ctrl+shift+0")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture.quickToolbar() && capture.quickToolbar()->isVisible(); },
                                    3000));
        return *capture.quickToolbar();
    }
};

TEST_F(RecordingOverlaysTest, TheToolbarsMouseHighlightRingsClicksInOtherApplicationsUntilSwitchedOff)
{
    QuickAccessToolbarWindow &toolbar = launchWithToolbar();
    X11TestDesktop desktop;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    const X11TestDesktop::Window other = desktop.open(picture, {400, 300}, s("Other"), 4242, s("other"));

    QuickToolbarButton *toggle = toolbar.tool(s("Enable Mouse Highlight"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isEnabled());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ScreenOverlayWindow *overlay = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (overlay = shownWindow<ScreenOverlayWindow>()) != nullptr; }, 3000));

    const QPoint inside = other.frame.center();
    ASSERT_TRUE(xdotool({s("mousemove"), QString::number(inside.x()), QString::number(inside.y()), s("click"),
                         s("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->rings().empty(); }, 3000)) << "a click makes a ring";
    const QPointF ring = overlay->rings().front().center;
    EXPECT_LE((overlay->mapToGlobal(ring.toPoint()) - inside).manhattanLength(), 2);

    QTest::mouseClick(toolbar.tool(s("Disable Mouse Highlight")), Qt::LeftButton);
    EXPECT_FALSE(delegate->captureServices()->coordinator().mouseHighlightEnabled());
    EXPECT_TRUE(QTest::qWaitFor([] { return !anyWindowOf<ScreenOverlayWindow>(); }, 3000))
        << "switched off, the overlay is gone";
    desktop.close(other);
}

TEST_F(RecordingOverlaysTest, ADelayedScreenCaptureFromTheToolbarCountsDownOverTheScreenAndCapturesWithoutIt)
{
    defaults.set(SettingsKeys::screenshotCountdownDuration, qlonglong(2));
    QuickAccessToolbarWindow &toolbar = launchWithToolbar();
    CaptureCoordinator &coordinator = delegate->captureServices()->coordinator();

    // Xvfb draws the pointer into the screen that a shared-memory grab reads, and a
    // fresh session has it right where the disc is: it waits in a corner instead.
    ASSERT_TRUE(xdotool({s("mousemove"), s("3"), s("3")}));
    const QImage before =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QList<int> counts;
    QTest::mouseClick(toolbar.tool(s("Capture Screen")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (auto *countdown = shownWindow<CountdownOverlayWindow>(); countdown && countdown->count() &&
                                                                      (counts.isEmpty() || counts.last() != *countdown->count()))
                counts.append(*countdown->count());
            return coordinator.lastCapture().has_value();
        },
        8000));
    EXPECT_EQ(counts, (QList<int>{2, 1}));
    EXPECT_FALSE(anyWindowOf<CountdownOverlayWindow>()) << "the countdown's window went before the capture";

    // The capture holds the screen as it was, not the dark disc that covered its middle.
    const QImage shot = coordinator.lastCapture()->image.convertToFormat(QImage::Format_RGB32);
    QRect disc(0, 0, CountdownOverlayWindow::discDiameter, CountdownOverlayWindow::discDiameter);
    disc.moveCenter(QRect(QPoint(), shot.size()).center());
    EXPECT_EQ(shot.copy(disc), before.copy(disc));
}

TEST_F(RecordingOverlaysTest, TheToolbarsKeystrokeDisplayShowsTheKeysPressedInAnotherWindow)
{
    QuickAccessToolbarWindow &toolbar = launchWithToolbar();
    EditorWindow editor(s("keystroke-editor"), s("Keystroke Editor"));
    ASSERT_TRUE(editor.isReady());

    QTest::mouseClick(toolbar.tool(s("Show Keystroke Display")), Qt::LeftButton);
    KeystrokeDisplayWindow *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownWindow<KeystrokeDisplayWindow>()) != nullptr; }, 3000));
    ASSERT_TRUE(editor.reset());
    ASSERT_TRUE(xdotool({s("key"), s("ctrl+alt+a"), s("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->entries().size() == 2; }, 3000));
    EXPECT_EQ(panel->captionText(), s("Ctrl+Alt+A  ↩"));

    QTest::mouseClick(toolbar.tool(s("Hide Keystroke Display")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return !anyWindowOf<KeystrokeDisplayWindow>(); }, 3000));
}

} // namespace
