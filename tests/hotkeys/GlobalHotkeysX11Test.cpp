#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "platform/GlobalHotkeys.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"

#include <functional>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// Real key presses through the X server: xdotool types through XTEST, exactly as a
// keyboard would, so grabs, lock modifiers and auto-repeat all apply.

namespace {

namespace Mod = VirtualModifier;
constexpr quint64 shiftCommand = Mod::shift | Mod::command;

bool xdotool(const QStringList &arguments)
{
    const ToolRun run = runTool(QStringLiteral("xdotool"), arguments);
    return run.exitCode == 0;
}

bool typeKeys(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

// A focused window that records the key presses it receives.
class KeyRecorder : public QWidget
{
public:
    struct Press
    {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    QList<Press> presses;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        presses.append({event->key(), event->modifiers()});
    }
};

class HotkeyX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test session's display";
        m_manager = std::make_unique<CaptureHotkeyManager>(m_defaults, m_notifications);
        bindAll();
        // As the capture coordinator does: bind again whenever a binding is stored.
        m_notifications.observe(HotkeyNotifications::hotkeyBindingsChanged, m_manager.get(),
                                [this](const QVariantMap &) {
                                    QMetaObject::invokeMethod(
                                        m_manager.get(), [this] { bindAll(); },
                                        Qt::QueuedConnection);
                                });
    }

    // Every bound action counts its presses, registered in the coordinator's order.
    void bindAll()
    {
        ++m_bindAlls;
        m_manager->removeAllBindings();
        for (HotkeyAction action : CaptureHotkeyManager::registrationOrder()) {
            m_manager->bind(m_manager->combo(action), [this, action] { ++m_fired[action]; });
        }
    }

    void TearDown() override
    {
        // Nothing may stay locked or held for the next test on this display.
        if (m_capsLockOn)
            typeKeys(QStringLiteral("Caps_Lock"));
    }

    int fired(HotkeyAction action) const { return m_fired.value(action); }
    int firedTotal() const
    {
        int total = 0;
        for (int count : m_fired)
            total += count;
        return total;
    }

    // Waits for `action` to have fired `count` times, then a little longer to catch
    // any extra firing.
    bool firesExactly(HotkeyAction action, int count)
    {
        (void)QTest::qWaitFor([&] { return fired(action) >= count; }, 3000);
        QTest::qWait(300);
        return fired(action) == count;
    }

    // Bindings follow on the next turn of the event loop, grabs after them; `done` says
    // when the grabs are as expected.
    void store(
        HotkeyAction action, const HotkeyCombo &combo,
        const std::function<bool()> &done = [] { return true; })
    {
        const int before = m_bindAlls;
        m_manager->setCombo(combo, action);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_bindAlls > before && done(); }, 5000))
            << "the new combination did not take effect";
    }

    // Whether the combination is free for another program to take right now.
    static bool freeOnDisplay(quint16 keyCode, quint64 modifiers)
    {
        GlobalHotkeys other;
        return other.grab(keyCode, modifiers) == GlobalHotkeys::GrabResult::Grabbed;
    }

    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.plist"))};
    NotificationCenter m_notifications;
    std::unique_ptr<CaptureHotkeyManager> m_manager;
    QHash<HotkeyAction, int> m_fired;
    int m_bindAlls = 0;
    bool m_capsLockOn = false;
};

} // namespace

TEST_F(HotkeyX11Test, DefaultShortcutFiresItsActionOncePerPressAlsoWithCapsLock)
{
    ASSERT_TRUE(m_manager->startMonitoring());
    ASSERT_TRUE(m_manager->isGrabbed(HotkeyAction::CaptureFullScreen));

    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+6")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 1));

    ASSERT_TRUE(typeKeys(QStringLiteral("Caps_Lock")));
    m_capsLockOn = true;
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+6")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 2));

    // Ctrl+6 without Shift is another combination and runs nothing.
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+6")));
    QTest::qWait(300);
    EXPECT_EQ(firedTotal(), 2);
}

TEST_F(HotkeyX11Test, HeldShortcutFiresOnceDespiteKeyRepeat)
{
    LogCapture log;
    ASSERT_TRUE(m_manager->startMonitoring());

    // Held well past the keyboard's repeat delay, so the server repeats the key.
    const ToolRun run = runTool(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("xdotool keydown ctrl+shift+6 && sleep 1.5 && "
                                              "xdotool keyup ctrl+shift+6")});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 1));
    EXPECT_TRUE(log.contains(QStringLiteral("Ignored key repeat")))
        << "the key did not repeat, so this test proved nothing";

    // Released: the next press counts again.
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+6")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 2));
}

TEST_F(HotkeyX11Test, UnboundCombinationsReachTheFocusedWindowAndBoundOnesDoNot)
{
    store(HotkeyAction::CaptureRegion, HotkeyCombo::unbound());
    ASSERT_TRUE(m_manager->startMonitoring());
    EXPECT_FALSE(m_manager->isGrabbed(HotkeyAction::CaptureRegion));

    KeyRecorder window;
    window.resize(200, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+7")));
    const auto receivedSeven = [&] {
        for (const KeyRecorder::Press &press : window.presses) {
            // Shift+7 is "&" on the session's US layout.
            if ((press.key == Qt::Key_7 || press.key == Qt::Key_Ampersand) &&
                press.modifiers.testFlag(Qt::ControlModifier))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(receivedSeven, 3000));

    window.presses.clear();
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+6")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 1));
    for (const KeyRecorder::Press &press : window.presses)
        EXPECT_FALSE(press.key == Qt::Key_6 || press.key == Qt::Key_AsciiCircum)
            << "swallowed key leaked";
    EXPECT_EQ(fired(HotkeyAction::CaptureRegion), 0);
}

TEST_F(HotkeyX11Test, AddScreenshotIsGrabbedOnlyWhileAComposerIsOpen)
{
    const HotkeyCombo altS{1, Mod::option};
    ASSERT_EQ(m_manager->combo(HotkeyAction::AddScreenshot), altS);
    ASSERT_TRUE(m_manager->startMonitoring());

    EXPECT_FALSE(m_manager->isGrabbed(HotkeyAction::AddScreenshot));
    EXPECT_TRUE(freeOnDisplay(altS.keyCode, altS.modifiers));
    ASSERT_TRUE(typeKeys(QStringLiteral("alt+s")));
    QTest::qWait(300);
    EXPECT_EQ(fired(HotkeyAction::AddScreenshot), 0);

    m_manager->setComposerOpen(true);
    EXPECT_TRUE(m_manager->isGrabbed(HotkeyAction::AddScreenshot));
    EXPECT_FALSE(freeOnDisplay(altS.keyCode, altS.modifiers));
    ASSERT_TRUE(typeKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(firesExactly(HotkeyAction::AddScreenshot, 1));

    m_manager->setComposerOpen(false);
    EXPECT_TRUE(freeOnDisplay(altS.keyCode, altS.modifiers));
}

TEST_F(HotkeyX11Test, CombinationHeldByAnotherProgramIsReportedAndTakenOnceFree)
{
    LogCapture log;
    GlobalHotkeys otherProgram;
    ASSERT_EQ(otherProgram.grab(26, shiftCommand), GlobalHotkeys::GrabResult::Grabbed);

    QStringList failures;
    QObject::connect(m_manager.get(), &CaptureHotkeyManager::grabFailed,
                     [&](const QString &shortcut, const QString &) { failures.append(shortcut); });
    ASSERT_TRUE(m_manager->startMonitoring());
    EXPECT_EQ(failures, QStringList{QStringLiteral("Ctrl+Shift+7")});
    EXPECT_EQ(m_manager->ungrabbedActions(), QList<HotkeyAction>{HotkeyAction::CaptureRegion});
    EXPECT_TRUE(
        log.contains(QStringLiteral("Could not register the shortcut Ctrl+Shift+7 for Capture "
                                    "Region: another program already uses this shortcut")));

    // The other shortcuts work regardless.
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+6")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 1));

    // Starting again (as on every activation) retries, quietly while still refused.
    m_manager->startMonitoring();
    EXPECT_EQ(failures.size(), 1);
    otherProgram.ungrabAll();
    m_manager->startMonitoring();
    EXPECT_TRUE(m_manager->ungrabbedActions().isEmpty());
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+7")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureRegion, 1));
}

TEST_F(HotkeyX11Test, RebindingTakesEffectAtOnceAndTheLaterActionKeepsASharedCombination)
{
    ASSERT_TRUE(m_manager->startMonitoring());

    // Capture Region and Record Screen on one combination: Record Screen registers later.
    store(HotkeyAction::RecordScreen, {26, shiftCommand}, [&] {
        return m_manager->isGrabbed(HotkeyAction::RecordScreen) &&
               !m_manager->isGrabbed(HotkeyAction::CaptureRegion);
    });
    EXPECT_FALSE(m_manager->isGrabbed(HotkeyAction::CaptureRegion));
    EXPECT_TRUE(m_manager->isGrabbed(HotkeyAction::RecordScreen));
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+7")));
    EXPECT_TRUE(firesExactly(HotkeyAction::RecordScreen, 1));
    EXPECT_EQ(fired(HotkeyAction::CaptureRegion), 0);
    // Its old combination is given back to the desktop.
    EXPECT_TRUE(freeOnDisplay(25, shiftCommand));

    // Moving Capture Full Screen frees Ctrl+Shift+6 and takes the new combination.
    store(HotkeyAction::CaptureFullScreen, {18, Mod::option | Mod::command},
          [&] { return freeOnDisplay(22, shiftCommand); });
    EXPECT_TRUE(freeOnDisplay(22, shiftCommand));
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+alt+1")));
    EXPECT_TRUE(firesExactly(HotkeyAction::CaptureFullScreen, 1));

    m_manager->stopMonitoring();
    EXPECT_TRUE(freeOnDisplay(18, Mod::option | Mod::command));
    EXPECT_TRUE(freeOnDisplay(26, shiftCommand));
    ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift+7")));
    QTest::qWait(300);
    EXPECT_EQ(fired(HotkeyAction::RecordScreen), 1);
}

TEST_F(HotkeyX11Test, WithoutADisplayMonitoringFailsQuietly)
{
    LogCapture log;
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    CaptureHotkeyManager manager(m_defaults, m_notifications);
    manager.bind(manager.combo(HotkeyAction::CaptureFullScreen), [] {});
    const bool started = manager.startMonitoring();
    qputenv("DISPLAY", display);

    EXPECT_FALSE(started);
    EXPECT_FALSE(manager.isMonitoring());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to start the hotkey monitor")));
    // Once a display is there, starting again works.
    EXPECT_TRUE(manager.startMonitoring());
    EXPECT_TRUE(manager.isGrabbed(HotkeyAction::CaptureFullScreen));
}

// Every key a shortcut can use, typed by its X keysym name: the key the X server
// delivers must come back as the same virtual key code.
TEST(GlobalHotkeysX11, EveryMappedKeyRoundTripsThroughTheXServer)
{
    const QHash<quint16, QString> keysymNames = [] {
        QHash<quint16, QString> names;
        const std::pair<quint16, const char *> table[] = {
            {0, "a"},
            {11, "b"},
            {8, "c"},
            {2, "d"},
            {14, "e"},
            {3, "f"},
            {5, "g"},
            {4, "h"},
            {34, "i"},
            {38, "j"},
            {40, "k"},
            {37, "l"},
            {46, "m"},
            {45, "n"},
            {31, "o"},
            {35, "p"},
            {12, "q"},
            {15, "r"},
            {1, "s"},
            {17, "t"},
            {32, "u"},
            {9, "v"},
            {13, "w"},
            {7, "x"},
            {16, "y"},
            {6, "z"},
            {29, "0"},
            {18, "1"},
            {19, "2"},
            {20, "3"},
            {21, "4"},
            {23, "5"},
            {22, "6"},
            {26, "7"},
            {28, "8"},
            {25, "9"},
            {122, "F1"},
            {120, "F2"},
            {99, "F3"},
            {118, "F4"},
            {96, "F5"},
            {97, "F6"},
            {98, "F7"},
            {100, "F8"},
            {101, "F9"},
            {109, "F10"},
            {103, "F11"},
            {111, "F12"},
            {123, "Left"},
            {124, "Right"},
            {125, "Down"},
            {126, "Up"},
            {36, "Return"},
            {76, "KP_Enter"},
            {48, "Tab"},
            {53, "Escape"},
            {49, "space"},
            {51, "BackSpace"},
            {117, "Delete"},
            {115, "Home"},
            {119, "End"},
            {27, "minus"},
            {24, "equal"},
            {33, "bracketleft"},
            {30, "bracketright"},
            {42, "backslash"},
            {41, "semicolon"},
            {39, "apostrophe"},
            {43, "comma"},
            {47, "period"},
            {44, "slash"},
            {50, "grave"},
        };
        for (const auto &[keyCode, name] : table)
            names.insert(keyCode, QString::fromLatin1(name));
        return names;
    }();

    const QList<quint16> keys = x11MappedVirtualKeys();
    ASSERT_EQ(keys.size(), keysymNames.size());

    // Ctrl+Alt+Shift: a chord the window manager leaves alone for every key.
    const quint64 modifiers = Mod::command | Mod::option | Mod::shift;
    GlobalHotkeys hotkeys;
    QList<quint16> received;
    QObject::connect(&hotkeys, &GlobalHotkeys::pressed,
                     [&](quint16 keyCode, quint64 pressedModifiers) {
                         EXPECT_EQ(pressedModifiers, modifiers);
                         received.append(keyCode);
                     });
    QStringList typed;
    for (quint16 keyCode : keys) {
        ASSERT_EQ(hotkeys.grab(keyCode, modifiers), GlobalHotkeys::GrabResult::Grabbed)
            << keysymNames.value(keyCode).toStdString();
        typed.append(QStringLiteral("ctrl+alt+shift+") + keysymNames.value(keyCode));
    }

    ASSERT_TRUE(xdotool(QStringList{QStringLiteral("key")} + typed));
    (void)QTest::qWaitFor([&] { return received.size() >= keys.size(); }, 5000);
    EXPECT_EQ(received, keys);

    hotkeys.ungrabAll();
    EXPECT_FALSE(hotkeys.isGrabbed(0, modifiers));
}
