#include "account/AuthCredentialStore.h"
#include "account/AuthGate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RecordCodec.h"
#include "platform/AccessibilityFocusWatcher.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/InputEventSource.h"
#include "support/ChildProcess.h"
#include "support/EditorWindow.h"
#include "support/ExtensionHost.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tourrecording/TourRecorderCoordinator.h"
#include "tourrecording/TourRecordingBar.h"
#include "tourrecording/TourRecordingController.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <qcoro/qcorotimer.h>

// The recorder on the test session's display: real key presses and clicks through
// XTEST (xdotool) into a real window of another process, read back as the steps the
// recorder hands out.

namespace {

const QString editorClass = s("Orvelo-recorder-editor");
const QString editorTitle = s("Expense report – draft");
const QString sessionId = s("8d0e7a52-session");
const QString stamp = s("2026-03-01T09:00:00Z");

struct ExpectedStep
{
    QString action;
    std::optional<QString> typedText;
    std::optional<QString> shortcut;
    QString description;
};

ExpectedStep typed(const QString &text)
{
    // The texts typed here are ASCII: 40 characters are 40 code units.
    return {s("type"), text, std::nullopt,
            s("Typed \"") + text.left(40) + s("\" in ") + editorTitle};
}

ExpectedStep shortcut(const char *keys)
{
    return {s("shortcut"), std::nullopt, s(keys),
            s("Pressed ") + s(keys) + s(" in ") + editorTitle};
}

ExpectedStep click()
{
    return {s("click"), std::nullopt, std::nullopt, s("Clicked in ") + editorTitle};
}

bool isJpeg(const QString &base64)
{
    QByteArray bytes =
        QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    return reader.format() == "jpeg" && !reader.read().isNull();
}

class TourRecorderDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test session's display";
        m_accessibility = std::make_shared<AccessibilityFocusWatcher>();
        m_accessibility->start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_accessibility->isListening(); }, 20000))
            << "no accessibility bus answered";
        m_recorder =
            std::make_unique<TourRecorderCoordinator>(TourRecorderCoordinator::Dependencies{
                m_input.get(), &m_clock, {}, {}, m_accessibility});
    }

    void TearDown() override
    {
        // Nothing may stay held for the next test on this display.
        runTool(s("xdotool"), {s("keyup"), s("a"), s("shift"), s("ctrl"), s("alt")});
    }

    // The editor ready for keys: its text field has the focus, and the accessibility
    // bus has told so (until it has, keys count as typed into a password field).
    bool readyToType(EditorWindow &editor)
    {
        if (!editor.reset())
            return false;
        QTest::qWait(200);
        return QTest::qWaitFor([this] { return !m_accessibility->passwordFieldFocused(); }, 5000);
    }

    void start(std::optional<QString> excludedURL = std::nullopt)
    {
        m_recorder->startSession(sessionId, excludedURL,
                                 [this](const NativeTourStep &step) { m_steps.push_back(step); });
        ASSERT_TRUE(m_recorder->isRecording());
    }

    // Waits for `count` steps, then a little longer so that an extra one shows too; the
    // steps in the order of their numbers.
    std::vector<NativeTourStep> settle(size_t count)
    {
        (void)QTest::qWaitFor([&] { return m_steps.size() >= count; }, 8000);
        QTest::qWait(500);
        std::vector<NativeTourStep> steps = m_steps;
        std::sort(steps.begin(), steps.end(), [](const NativeTourStep &a, const NativeTourStep &b) {
            return a.sequence < b.sequence;
        });
        return steps;
    }

    // Clicks the point of the window and returns where the pointer was, in root
    // coordinates.
    QPoint clickAt(quint64 window, QPoint point, int clicks = 1)
    {
        xdotool({s("mousemove"), s("--window"), QString::number(window), QString::number(point.x()),
                 QString::number(point.y()), s("click"), s("--repeat"), QString::number(clicks),
                 s("--delay"), s("120"), s("1")});
        const ToolRun where = runTool(s("xdotool"), {s("getmouselocation"), s("--shell")});
        const QMap<QString, QString> fields = reportedFields(where.output);
        return {fields.value(s("X")).toInt(), fields.value(s("Y")).toInt()};
    }

    // The parts every step of the editor has, whatever its kind.
    void expectEditorStep(const NativeTourStep &step, qint64 sequence)
    {
        EXPECT_EQ(step.sessionId, sessionId);
        EXPECT_EQ(step.sequence, sequence);
        EXPECT_EQ(step.appName, editorClass);
        EXPECT_EQ(step.windowTitle, editorTitle);
        EXPECT_EQ(step.timestamp, stamp);
        EXPECT_TRUE(isJpeg(step.screenshot)) << "screenshot is not a JPEG";
        const bool isClick = step.action == u"click";
        EXPECT_EQ(step.coordinates.has_value(), isClick);
        EXPECT_EQ(step.markerX.has_value(), isClick);
        EXPECT_EQ(step.markerY.has_value(), isClick);
    }

    std::unique_ptr<InputEventSource> m_input = makeX11InputEventSource();
    FakeClock m_clock;
    std::shared_ptr<AccessibilityFocusWatcher> m_accessibility;
    std::unique_ptr<TourRecorderCoordinator> m_recorder;
    std::vector<NativeTourStep> m_steps;
};

} // namespace

TEST_F(TourRecorderDesktopTest, KeysAndClicksBecomeSteps)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(editor.isReady());
    const QString fifty = s("The quick brown fox jumps over the lazy dog 123456");
    ASSERT_EQ(fifty.size(), 50);

    const auto type = [](const char *text) {
        xdotool({s("type"), s("--delay"), s("15"), s(text)});
    };
    const auto key = [](const char *keys) { xdotool({s("key"), s(keys)}); };
    struct Row
    {
        const char *name;
        std::function<void()> act;
        std::vector<ExpectedStep> expected;
    };
    const Row rows[] = {
        {"a word and Return",
         [&] {
             type("hello");
             key("Return");
         },
         {typed(s("hello"))}},
        {"50 characters and a click",
         [&] {
             xdotool({s("type"), s("--delay"), s("15"), fifty});
             clickAt(editor.id, editor.text);
         },
         {typed(fifty), click()}},
        {"commit keys with nothing typed",
         [&] {
             key("Return");
             key("Escape");
             key("Tab");
         },
         {}},
        {"Shift+a types a capital",
         [&] {
             key("shift+a");
             key("Return");
         },
         {typed(s("A"))}},
        {"Alt+e is a shortcut", [&] { key("alt+e"); }, {shortcut("Alt+E")}},
        {"Ctrl+c commits what was typed first",
         [&] {
             type("ab");
             key("ctrl+c");
         },
         {typed(s("ab")), shortcut("Ctrl+C")}},
        {"Ctrl+Shift+s", [&] { key("ctrl+shift+s"); }, {shortcut("Ctrl+Shift+S")}},
        {"BackSpace takes back a character",
         [&] {
             type("abc");
             key("BackSpace");
             key("Return");
         },
         {typed(s("ab"))}},
        {"Delete types nothing",
         [&] {
             type("ab");
             key("Delete");
             key("Tab");
         },
         {typed(s("ab"))}},
        {"Escape commits",
         [&] {
             type("x y");
             key("Escape");
         },
         {typed(s("x y"))}},
        {"a double click is two clicks",
         [&] { clickAt(editor.id, editor.text, 2); },
         {click(), click()}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(readyToType(editor));
        m_steps.clear();
        start();
        row.act();
        const std::vector<NativeTourStep> steps = settle(row.expected.size());
        m_recorder->stopSession();
        ASSERT_EQ(steps.size(), row.expected.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedStep &expected = row.expected[i];
            expectEditorStep(steps[i], qint64(i) + 1);
            EXPECT_EQ(steps[i].action, expected.action);
            EXPECT_EQ(steps[i].typedText, expected.typedText);
            EXPECT_EQ(steps[i].shortcut, expected.shortcut);
            EXPECT_EQ(steps[i].description, expected.description);
        }
    }
}

TEST_F(TourRecorderDesktopTest, StepsGoOutInTheOrderOfTheirNumbersWhicheverScreenshotIsReadyFirst)
{
    // The first screenshot comes back well after the second.
    int calls = 0;
    m_recorder = std::make_unique<TourRecorderCoordinator>(TourRecorderCoordinator::Dependencies{
        m_input.get(), &m_clock,
        [&calls](std::optional<qint64>) -> QCoro::Task<QImage> {
            const std::chrono::milliseconds wait(++calls == 1 ? 600 : 10);
            co_await QCoro::sleepFor(wait);
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            co_return image;
        },
        {}, m_accessibility});
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    start();

    xdotool({s("type"), s("--delay"), s("15"), s("hello")});
    xdotool({s("key"), s("Return")});
    clickAt(editor.id, editor.text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_steps.size() == 2; }, 8000)) << m_steps.size() << " steps";
    EXPECT_EQ(m_steps[0].sequence, 1);
    EXPECT_EQ(m_steps[0].action, s("type"));
    EXPECT_EQ(m_steps[1].sequence, 2);
    EXPECT_EQ(m_steps[1].action, s("click"));
}

TEST_F(TourRecorderDesktopTest, ClickStepPlacesTheClick)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    start();
    const QPoint at = clickAt(editor.id, editor.text);
    const std::vector<NativeTourStep> steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    expectEditorStep(steps[0], 1);
    // The session's screen is 1440 × 900; the extension counts y from its bottom.
    EXPECT_EQ(steps[0].coordinates, (NativeTourStep::StepPoint{double(at.x()), 900.0 - at.y()}));
    EXPECT_DOUBLE_EQ(*steps[0].markerX, at.x() / 1440.0 * 100);
    EXPECT_DOUBLE_EQ(*steps[0].markerY, at.y() / 900.0 * 100);
}

namespace {

// The session's one screen shown as two monitors side by side, the left one primary,
// for as long as this object lives.
class TwoMonitors
{
public:
    TwoMonitors()
    {
        m_made = xrandr({s("--setmonitor"), s("LEFT"), s("720/190x900/240+0+0"), s("screen")}) &&
                 xrandr({s("--setmonitor"), s("RIGHT"), s("720/190x900/240+720+0"), s("none")});
    }
    ~TwoMonitors()
    {
        // Without monitors of its own the server shows the whole screen as one again.
        xrandr({s("--delmonitor"), s("LEFT")});
        xrandr({s("--delmonitor"), s("RIGHT")});
        (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 5000);
    }
    bool made() const { return m_made; }

private:
    static bool xrandr(const QStringList &arguments)
    {
        const ToolRun run = runTool(s("xrandr"), arguments);
        return run.exitCode == 0;
    }
    bool m_made = false;
};

} // namespace

TEST_F(TourRecorderDesktopTest, MarkersOnTheSecondMonitorCountFromItsCorner)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    TwoMonitors monitors;
    ASSERT_TRUE(monitors.made());
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 5000));
    ASSERT_TRUE(
        xdotool({s("windowmove"), s("--sync"), QString::number(editor.id), s("900"), s("300")}));

    start();
    const QPoint at = clickAt(editor.id, editor.text);
    ASSERT_GE(at.x(), 720) << "the click is not on the right monitor";
    const std::vector<NativeTourStep> steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    expectEditorStep(steps[0], 1);
    EXPECT_EQ(steps[0].coordinates, (NativeTourStep::StepPoint{double(at.x()), 900.0 - at.y()}));
    EXPECT_DOUBLE_EQ(*steps[0].markerX, (at.x() - 720) / 720.0 * 100);
    EXPECT_DOUBLE_EQ(*steps[0].markerY, at.y() / 900.0 * 100);
}

// Python's json module reads a step as the extension's side does: exactly the keys of
// its kind, nothing null, whole numbers as integers, the time in whole UTC seconds.
TEST_F(TourRecorderDesktopTest, StepsAsTheSpoolFolderHoldsThem)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    m_clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 640), Qt::UTC));
    start();
    m_recorder->updateBrowserContext(s("https://erp.example.com/odoo/sales?x=1&y=2"));
    xdotool({s("type"), s("--delay"), s("15"), s("hi")});
    clickAt(editor.id, editor.text);
    const std::vector<NativeTourStep> steps = settle(2);
    ASSERT_EQ(steps.size(), 2u);

    const char *script = R"PY(
import json, re, sys
step = json.load(sys.stdin.buffer)
common = {"sessionId", "sequence", "screenshot", "action", "appName", "windowTitle",
          "description", "pageURL", "timestamp"}
extra = {"type": {"typedText"}, "click": {"coordinates", "markerX", "markerY"}}[step["action"]]
assert set(step) == common | extra, sorted(set(step) ^ (common | extra))
assert all(v is not None for v in step.values()), "null value"
assert type(step["sequence"]) is int, "sequence is not an integer"
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", step["timestamp"]), step["timestamp"]
if step["action"] == "click":
    assert set(step["coordinates"]) == {"x", "y"}
    assert all(isinstance(v, (int, float)) for v in step["coordinates"].values())
    assert isinstance(step["markerX"], float) and isinstance(step["markerY"], float)
print(step["action"], step["sequence"], step["timestamp"], step["pageURL"])
)PY";
    const char *expected[] = {
        "type 1 2026-03-01T09:15:00Z https://erp.example.com/odoo/sales?x=1&y=2",
        "click 2 2026-03-01T09:15:00Z https://erp.example.com/odoo/sales?x=1&y=2"};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const ToolRun run =
            runTool(s("/usr/bin/python3"), {s("-c"), s(script)}, encodeJsonRecord(steps[i]));
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.output.trimmed(), QByteArray(expected[i]));
        EXPECT_EQ(decodeJsonRecord<NativeTourStep>(encodeJsonRecord(steps[i])), steps[i]);
    }
}

// Typed text becomes a step only through a commit key, a shortcut or a click: the text
// pending when a session stops is dropped, and a start while recording changes nothing.
TEST_F(TourRecorderDesktopTest, SessionsStartAndStopAsTheControllerDrivesThem)
{
    LogCapture log;
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    start();
    EXPECT_TRUE(log.contains(s("Tour recording started: ") + sessionId));
    xdotool({s("type"), s("--delay"), s("15"), s("ab")});
    xdotool({s("key"), s("Return")});
    ASSERT_EQ(settle(1).size(), 1u);

    std::vector<NativeTourStep> other;
    m_recorder->startSession(s("another-session"), s("https://erp.example.com"),
                             [&other](const NativeTourStep &step) { other.push_back(step); });
    xdotool({s("type"), s("--delay"), s("15"), s("cd")});
    xdotool({s("key"), s("Return")});
    std::vector<NativeTourStep> steps = settle(2);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_TRUE(other.empty());
    expectEditorStep(steps[1], 2);
    EXPECT_EQ(steps[1].typedText, s("cd"));

    // Still pending at the stop: the next session's first commit finds nothing.
    xdotool({s("type"), s("--delay"), s("15"), s("draft")});
    QTest::qWait(300);
    m_recorder->stopSession();
    EXPECT_FALSE(m_recorder->isRecording());
    m_steps.clear();
    start();
    xdotool({s("key"), s("Return")});
    xdotool({s("type"), s("--delay"), s("15"), s("x")});
    xdotool({s("key"), s("Return")});
    steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    expectEditorStep(steps[0], 1);
    EXPECT_EQ(steps[0].typedText, s("x"));

    m_recorder->cancelSession();
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_TRUE(log.contains(s("Tour recording stopped")));
    EXPECT_TRUE(log.contains(s("Tour recording cancelled — session discarded")));
}

TEST_F(TourRecorderDesktopTest, PausedSessionIgnoresEventsAndKeepsWhatWasTyped)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    start();
    xdotool({s("type"), s("--delay"), s("15"), s("ab")});
    QTest::qWait(300);
    m_recorder->setPaused(true);
    xdotool({s("type"), s("--delay"), s("15"), s("cd")});
    xdotool({s("key"), s("Return")});
    clickAt(editor.id, editor.text);
    EXPECT_TRUE(settle(0).empty());
    m_recorder->setPaused(false);
    xdotool({s("key"), s("Tab")});
    const std::vector<NativeTourStep> steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].typedText, s("ab"));
}

// What the X server delivers for a held key is typed: on this server a held key's
// raw presses are pinned by this test.
TEST_F(TourRecorderDesktopTest, HeldKeyTypesWhatTheServerDelivers)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    start();
    const ToolRun held =
        runTool(s("sh"), {s("-c"), s("xdotool keydown a && sleep 1.2 && xdotool keyup a")});
    ASSERT_EQ(held.exitCode, 0) << held.errors.toStdString();
    xdotool({s("key"), s("Return")});
    const std::vector<NativeTourStep> steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_TRUE(steps[0].typedText);
    EXPECT_EQ(*steps[0].typedText, s("a"));
}

TEST_F(TourRecorderDesktopTest, OwnWindowsAreNeverRecorded)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(editor.isReady());
    QWidget own;
    own.setWindowTitle(s("Recording bar"));
    own.resize(300, 80);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_TRUE(xdotool({s("windowactivate"), s("--sync"), QString::number(own.winId())}));

    start();
    clickAt(own.winId(), {30, 30});
    xdotool({s("type"), s("--delay"), s("15"), s("abc")});
    xdotool({s("key"), s("Return")});
    xdotool({s("key"), s("ctrl+s")});
    EXPECT_TRUE(settle(0).empty());

    // The recorder was listening all along: the other window's click is a step.
    clickAt(editor.id, editor.text);
    const std::vector<NativeTourStep> steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    expectEditorStep(steps[0], 1);
}

TEST_F(TourRecorderDesktopTest, TheExtensionsBrowserIsLeftToItWhileItRecordsAServerPage)
{
    const QString browserTitle = s("Sales – Orvelo");
    EditorWindow browser(s("Google-chrome"), browserTitle);
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(browser.isReady());
    ASSERT_TRUE(editor.isReady());

    ASSERT_TRUE(readyToType(browser));
    start(s("https://erp.example.com/odoo"));
    clickAt(browser.id, browser.text);
    xdotool({s("type"), s("--delay"), s("15"), s("abc")});
    xdotool({s("key"), s("Return")});
    EXPECT_TRUE(settle(0).empty());
    clickAt(editor.id, editor.text);
    std::vector<NativeTourStep> steps = settle(1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].appName, editorClass);
    m_recorder->stopSession();

    for (const std::optional<QString> &excluded :
         {std::optional<QString>(), std::optional(QString())}) {
        SCOPED_TRACE(excluded ? "empty URL" : "no URL");
        m_steps.clear();
        start(excluded);
        clickAt(browser.id, browser.text);
        steps = settle(1);
        m_recorder->stopSession();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].appName, s("Google-chrome"));
        EXPECT_EQ(steps[0].windowTitle, browserTitle);
        EXPECT_EQ(steps[0].description, s("Clicked in ") + browserTitle);
    }
}

TEST_F(TourRecorderDesktopTest, PasswordFieldsAreNeverTyped)
{
    EditorWindow editor(editorClass, editorTitle);

    struct Row
    {
        const char *name;
        // Whether the password follows Tab at once, before the application could tell
        // where the focus went.
        bool atOnce;
    };
    for (const Row row : {Row{"after the focus was told", false}, Row{"typed at once", true}}) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(readyToType(editor));
        m_steps.clear();
        start();
        if (row.atOnce) {
            xdotool({s("key"), s("--delay"), s("10"), s("u"), s("s"), s("e"), s("r"), s("Tab"),
                     s("s"), s("e"), s("c"), s("r"), s("e"), s("t")});
        } else {
            xdotool({s("type"), s("--delay"), s("15"), s("user")});
            xdotool({s("key"), s("Tab")});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_accessibility->passwordFieldFocused(); }, 5000))
            << "the accessibility bus never told of the password field";
        if (!row.atOnce)
            xdotool({s("type"), s("--delay"), s("15"), s("secret")});
        xdotool({s("key"), s("Return")});
        const std::vector<NativeTourStep> steps = settle(1);
        m_recorder->stopSession();
        ASSERT_EQ(steps.size(), 1u);
        expectEditorStep(steps[0], 1);
        EXPECT_EQ(steps[0].typedText, s("user"));
    }
}

// Where no accessibility bus answers, nothing tells a password field from another
// one, and typing is recorded as it is.
TEST_F(TourRecorderDesktopTest, WithoutAccessibilityBusEveryFieldIsTyped)
{
    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/orvelo-accessibility-bus");
    auto unanswered = std::make_shared<AccessibilityFocusWatcher>();
    unanswered->start();
    qunsetenv("AT_SPI_BUS_ADDRESS");
    TourRecorderCoordinator recorder({m_input.get(), &m_clock, {}, {}, unanswered});

    std::vector<NativeTourStep> steps;
    recorder.startSession(sessionId, std::nullopt,
                          [&steps](const NativeTourStep &step) { steps.push_back(step); });
    xdotool({s("key"), s("Tab")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_accessibility->passwordFieldFocused(); }, 5000));
    xdotool({s("type"), s("--delay"), s("15"), s("pw")});
    xdotool({s("key"), s("Return")});
    (void)QTest::qWaitFor([&] { return !steps.empty(); }, 8000);
    QTest::qWait(500);
    EXPECT_FALSE(unanswered->isListening());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].typedText, s("pw"));
}

namespace {

class DesktopSignedIn final : public AuthCredentialStore
{
public:
    bool isConfigured() const override { return true; }
    void logout() override {}
};

QString activeWindow()
{
    return QString::fromUtf8(runTool(s("xprop"), {s("-root"), s("_NET_ACTIVE_WINDOW")}).output).trimmed();
}

} // namespace

// The whole road of a desktop step: the extension's host (another process) announces a
// session, the user types and clicks in another application, and the steps wait in the
// spool for the host, while the bar is up without having taken the focus.
TEST_F(TourRecorderDesktopTest, TheHostsSessionSpoolsTheStepsTypedAndClickedElsewhere)
{
    TempHome home;
    NotificationCenter center;
    DesktopSignedIn credentials;
    AuthGate gate(credentials, center);
    DistributedNotificationCenter bus;
    TourRecordingController::Dependencies dependencies;
    dependencies.recorder = m_recorder.get();
    dependencies.distributed = &bus;
    dependencies.gate = &gate;
    dependencies.clock = &m_clock;
    dependencies.spoolDirectory = home.path() + s("/outgoing-steps");
    dependencies.confirm = [](const QString &, const QString &, const QString &, const QString &) { return false; };
    TourRecordingController controller(std::move(dependencies));
    ExtensionHostInbox inbox;

    EditorWindow editor(editorClass, editorTitle);
    ASSERT_TRUE(readyToType(editor));
    const QString focused = activeWindow();
    ExtensionHost host({s("tourRecordingStarted"), s("session_id=s:s-9")});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isRecording(); }, 10000));
    ASSERT_NE(controller.bar().window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.bar().window()));
    EXPECT_EQ(activeWindow(), focused) << "the bar took the focus";

    xdotool({s("type"), s("--delay"), s("15"), s("hello")});
    xdotool({s("key"), s("Return")});
    clickAt(editor.id, editor.text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.count(s("tourStepCaptured")) == 2; }, 10000));
    EXPECT_EQ(activeWindow(), focused);

    const QString spool = home.path() + s("/outgoing-steps");
    const ToolRun python = runTool(s("/usr/bin/python3"), {s("-c"), s(R"PY(
import json, sys
for name in sys.argv[2:]:
    step = json.load(open(sys.argv[1] + "/" + name))
    print(step["sessionId"], step["sequence"], step["action"], step.get("typedText"), step["description"])
)PY"), spool, s("s-9-1.json"), s("s-9-2.json")});
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();
    EXPECT_EQ(QString::fromUtf8(python.output),
              s("s-9 1 type hello Typed \"hello\" in ") + editorTitle + s("\ns-9 2 click None Clicked in ") +
                  editorTitle + u'\n');
    QStringList paths;
    for (const auto &[verb, info] : inbox.received) {
        if (verb == u"tourStepCaptured")
            paths.append(info.value(s("path")).toString());
    }
    EXPECT_EQ(paths, (QStringList{spool + s("/s-9-1.json"), spool + s("/s-9-2.json")}))
        << paths.join(u' ').toStdString();
}
