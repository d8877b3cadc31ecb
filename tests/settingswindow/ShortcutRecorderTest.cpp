#include "settingswindow/ShortcutBadgeRecorder.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <memory>

#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace {

namespace Mod = VirtualModifier;

// A text field that notes which keys reached it.
class NotingField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys.append(event->key());
        QLineEdit::keyPressEvent(event);
    }
};

// A focused text field in an active window that has shortcuts of its own, the way a
// settings window has; the recorder under test reports into `captured`/`cancelled`.
class ShortcutRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        field = new NotingField(&window);
        layout->addWidget(field);
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        QObject::connect(escape, &QShortcut::activated, [this] { ++escapeShortcutFired; });
        auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
        QObject::connect(close, &QShortcut::activated, [this] { ++closeShortcutFired; });
        window.resize(240, 80);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }

    void TearDown() override
    {
        if (capsLockOn)
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    }

    void record(ShortcutBadgeRecorder &recorder)
    {
        recorder.start([this](const HotkeyCombo &combo) { captured.append(combo); },
                       [this] { ++cancelled; });
    }

    QWidget window;
    NotingField *field = nullptr;
    ShortcutBadgeRecorder recorder;
    QList<HotkeyCombo> captured;
    int cancelled = 0;
    int escapeShortcutFired = 0;
    int closeShortcutFired = 0;
    bool capsLockOn = false;
};

} // namespace

TEST_F(ShortcutRecorderTest, OneKeyPressEndsTheRecordingAndOnlyPassedOnKeysReachTheWindow)
{
    struct Row
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotkeyCombo> recorded; // nothing: cancelled
        bool reachesField;
        const char *fieldText; // from "xy"
    };
    const Row rows[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, std::nullopt, false, "xy"},
        {"Escape with modifiers", Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier,
         std::nullopt, false, "xy"},
        {"bare letter", Qt::Key_A, Qt::NoModifier, std::nullopt, true, "xya"},
        // QTest types a key's text unshifted.
        {"Shift and a letter", Qt::Key_A, Qt::ShiftModifier, std::nullopt, true, "xya"},
        {"bare Backspace", Qt::Key_Backspace, Qt::NoModifier, std::nullopt, true, "x"},
        {"Ctrl+Shift+6", Qt::Key_6, Qt::ControlModifier | Qt::ShiftModifier,
         HotkeyCombo{22, Mod::command | Mod::shift}, false, "xy"},
        {"a window's own shortcut", Qt::Key_W, Qt::ControlModifier, HotkeyCombo{13, Mod::command},
         false, "xy"},
        {"Super+F5", Qt::Key_F5, Qt::MetaModifier, HotkeyCombo{96, Mod::control}, false, "xy"},
        {"Alt+Space", Qt::Key_Space, Qt::AltModifier, HotkeyCombo{49, Mod::option}, false, "xy"},
        {"Ctrl+Backtab is Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         HotkeyCombo{48, Mod::command | Mod::shift}, false, "xy"},
        {"keypad and group flags dropped", Qt::Key_Return,
         Qt::ControlModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier,
         HotkeyCombo{36, Mod::command}, false, "xy"},
        {"Ctrl and a key without a code", Qt::Key_PageUp, Qt::ControlModifier, std::nullopt, false,
         "xy"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        field->setText(QStringLiteral("xy"));
        field->keys.clear();
        captured.clear();
        cancelled = 0;

        record(recorder);
        ASSERT_EQ(ShortcutBadgeRecorder::active(), &recorder);
        QTest::keyClick(field, row.key, row.modifiers);

        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(ShortcutBadgeRecorder::active(), nullptr);
        if (row.recorded) {
            ASSERT_EQ(captured.size(), 1);
            EXPECT_EQ(captured[0], *row.recorded);
            EXPECT_EQ(cancelled, 0);
        } else {
            EXPECT_TRUE(captured.isEmpty());
            EXPECT_EQ(cancelled, 1);
        }
        EXPECT_EQ(field->keys.contains(row.key), row.reachesField);
        EXPECT_EQ(field->text(), QString::fromLatin1(row.fieldText));
        EXPECT_EQ(escapeShortcutFired, 0);
        EXPECT_EQ(closeShortcutFired, 0);

        // The recording took exactly one press.
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(captured.size() + cancelled, 1);
    }

    // Not recording, the same presses reach the window's shortcuts, so the zeros above
    // were the recorder's doing.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(escapeShortcutFired, 1);
    EXPECT_EQ(closeShortcutFired, 1);
}

TEST_F(ShortcutRecorderTest, ModifierKeysAloneKeepTheRecordingGoing)
{
    record(recorder);
    QTest::keyClick(field, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Meta, Qt::MetaModifier);
    QTest::keyClick(field, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(field, Qt::Key_CapsLock);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(cancelled, 0);

    QTest::keyClick(field, Qt::Key_6, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(captured[0], (HotkeyCombo{22, Mod::command | Mod::shift}));
}

TEST_F(ShortcutRecorderTest, StartingAnotherRecorderCancelsTheFirst)
{
    ShortcutBadgeRecorder second;
    QList<HotkeyCombo> secondCaptured;
    record(recorder);
    second.start([&](const HotkeyCombo &combo) { secondCaptured.append(combo); }, [] {});

    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(ShortcutBadgeRecorder::active(), &second);

    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(captured.isEmpty());
    ASSERT_EQ(secondCaptured.size(), 1);
    EXPECT_EQ(secondCaptured[0], (HotkeyCombo{1, Mod::command}));
}

TEST_F(ShortcutRecorderTest, DestroyedOrStoppedRecorderLeavesKeysAlone)
{
    auto doomed = std::make_unique<ShortcutBadgeRecorder>();
    doomed->start([this](const HotkeyCombo &combo) { captured.append(combo); },
                  [this] { ++cancelled; });
    doomed.reset();
    EXPECT_EQ(ShortcutBadgeRecorder::active(), nullptr);

    record(recorder);
    recorder.stop();
    EXPECT_EQ(cancelled, 0) << "stop() calls no handler";

    field->clear();
    QTest::keyClick(field, Qt::Key_A);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_EQ(escapeShortcutFired, 1);
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_EQ(cancelled, 0);
}

// Real presses through the X server: Qt names Shift+6 "^", so the key must be read
// by its position, and Caps Lock must add nothing.
TEST_F(ShortcutRecorderTest, RealPressesAreReadByTheirKeyWithoutLockBits)
{
    const auto press = [&](const QString &keys) {
        captured.clear();
        record(recorder);
        const ToolRun run = runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.isRecording(); }, 3000))
            << qPrintable(keys);
        return captured.value(0);
    };

    EXPECT_EQ(press(QStringLiteral("ctrl+shift+6")), (HotkeyCombo{22, Mod::command | Mod::shift}));
    EXPECT_EQ(press(QStringLiteral("super+alt+bracketleft")),
              (HotkeyCombo{33, Mod::control | Mod::option}));

    ASSERT_EQ(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Caps_Lock")})
            .exitCode,
        0);
    capsLockOn = true;
    EXPECT_EQ(press(QStringLiteral("ctrl+a")), (HotkeyCombo{0, Mod::command}));
    EXPECT_EQ(press(QStringLiteral("ctrl+shift+a")), (HotkeyCombo{0, Mod::command | Mod::shift}));
    EXPECT_TRUE(field->text().isEmpty());
}
