#include "platform/AccessibilityFocusWatcher.h"
#include "platform/InputEventSource.h"
#include "recording/KeystrokeDisplayWindow.h"
#include "support/EditorWindow.h"
#include "support/FakeClock.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QTest>

// The keystroke panel on the test session's display: real presses through XTEST
// (xdotool), heard by the process's raw input source, with the desktop's accessibility
// bus telling where the focus is.

namespace {

class KeystrokeDisplayDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test session's display";
        m_accessibility = std::make_shared<AccessibilityFocusWatcher>();
        m_accessibility->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_accessibility->isListening(); }, 20000))
            << "no accessibility bus answered";
        m_window = std::make_unique<KeystrokeDisplayWindow>(*m_input, m_clock, m_accessibility);
        m_window->start();
        ASSERT_TRUE(m_input->isRunning());
    }

    void TearDown() override
    {
        // Nothing may stay held for the next test on this display.
        runTool(s("xdotool"), {s("keyup"), s("shift"), s("ctrl"), s("alt")});
    }

    QStringList texts() const
    {
        QStringList texts;
        for (const KeystrokeDisplayWindow::Entry &entry : m_window->entries())
            texts.append(entry.text);
        return texts;
    }

    // Waits for `count` entries, then a little longer so that an extra one shows too.
    QStringList settle(qsizetype count)
    {
        (void)QTest::qWaitFor([&] { return m_window->entries().size() >= count; }, 8000);
        QTest::qWait(300);
        return texts();
    }

    std::unique_ptr<InputEventSource> m_input = makeX11InputEventSource();
    FakeClock m_clock;
    std::shared_ptr<AccessibilityFocusWatcher> m_accessibility;
    std::unique_ptr<KeystrokeDisplayWindow> m_window;
};

} // namespace

TEST_F(KeystrokeDisplayDesktopTest, KeysShowWithTheModifiersHeld)
{
    struct Row
    {
        const char *keys;
        const char *expected;
    };
    const Row rows[] = {
        {"ctrl+shift+4", "Ctrl+Shift+4"},
        {"ctrl+alt+a", "Ctrl+Alt+A"},
        {"F1", "(122)"},
        {"Return", "↩"},
    };
    QStringList expected;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        ASSERT_TRUE(xdotool({s("key"), s(row.keys)}));
        expected.append(s(row.expected));
        EXPECT_EQ(settle(expected.size()), expected);
    }

    // A modifier alone adds nothing, not even with the next key, which is heard.
    ASSERT_TRUE(xdotool({s("key"), s("Shift_L")}));
    ASSERT_TRUE(xdotool({s("key"), s("Tab")}));
    expected.append(s("⇥"));
    EXPECT_EQ(settle(expected.size()), expected);
}

TEST_F(KeystrokeDisplayDesktopTest, NothingTypedIntoAPasswordFieldShows)
{
    EditorWindow editor(s("Orvelo-keystroke-editor"), s("Sign in"));
    ASSERT_TRUE(editor.isReady());
    ASSERT_TRUE(editor.reset());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_accessibility->passwordFieldFocused(); }, 5000));

    // Tab is pressed in the text field, before the focus moves.
    ASSERT_TRUE(xdotool({s("key"), s("--delay"), s("15"), s("u"), s("Tab")}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_accessibility->passwordFieldFocused(); }, 5000))
        << "the accessibility bus never told of the password field";
    ASSERT_TRUE(xdotool({s("type"), s("--delay"), s("15"), s("secret")}));
    ASSERT_TRUE(xdotool({s("key"), s("shift+Tab")}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_accessibility->passwordFieldFocused(); }, 5000));
    // Keys show again once the focus has left it.
    ASSERT_TRUE(xdotool({s("key"), s("x")}));
    EXPECT_EQ(settle(3), QStringList({s("U"), s("⇥"), s("X")}));
}
