// The application in front, followed on the test display with real windows that the
// window manager activates, named from desktop entries in a temporary data folder.

#include "tracking/ForegroundAppTracker.h"

#include "platform/ActiveApplicationSource.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/QStringPrinting.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Failures show times as text.
static void PrintTo(const QDateTime &moment, std::ostream *os)
{
    *os << moment.toString(Qt::ISODateWithMs).toStdString();
}

namespace {

using namespace std::chrono_literals;

void writeFile(const QString &path, const char *text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

std::string describe(const ActivityEntry &e)
{
    return QStringLiteral("%1 %2..%3 %4 url='%5' %6/%7")
        .arg(QString::number(e.sessionId), e.startTime, e.endTime, e.activityType, e.url, e.title, e.appName)
        .toStdString();
}

// Sets the locale the desktop entries' names are picked by, and puts the old one back.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

class ForegroundAppTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test session's X display";
        if (QStandardPaths::findExecutable(s("wmctrl")).isEmpty())
            GTEST_SKIP() << "needs wmctrl to activate windows";
        writeFile(home.dataHome() + s("/applications/com.example.Notes.desktop"),
                  "[Desktop Entry]\n"
                  "Type=Application\n"
                  "Name=Notes\n"
                  "Name[de]=Notizen\n"
                  "Exec=false\n"
                  "StartupWMClass=OrvNotes\n");
        desktop = std::make_unique<X11TestDesktop>();
        source = makeX11ActiveApplicationSource();
        tracker = std::make_unique<ForegroundAppTracker>(*source, clock);
        QObject::connect(source.get(), &ActiveApplicationSource::activated,
                         [this](const ActiveApplication &application) {
                             activations.push_back(application);
                             activeWhenHeard = activeWindow();
                         });
    }

    X11TestDesktop::Window openWindow(const char *appClass, int seed)
    {
        return desktop->open(X11TestDesktop::pattern(QSize(160, 120), seed), QPoint(100 + seed * 40, 100),
                             s("Window %1").arg(seed), 0, s(appClass));
    }

    xcb_atom_t activeWindowAtom() const
    {
        xcb_connection_t *c = desktop->connection();
        const char name[] = "_NET_ACTIVE_WINDOW";
        auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(desktop->connection())).data->root; }

    quint32 activeWindow() const
    {
        xcb_connection_t *c = desktop->connection();
        auto *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root(), activeWindowAtom(), XCB_ATOM_WINDOW, 0, 1), nullptr);
        quint32 window = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            std::memcpy(&window, xcb_get_property_value(reply), 4);
        std::free(reply);
        return window;
    }

    // Asks the window manager to activate the window, as a pager does, and returns once
    // the source, while it follows, has told of it (with the same application in front,
    // nothing else would show that it did).
    void activate(const X11TestDesktop::Window &window)
    {
        const size_t heard = activations.size();
        const ToolRun run = runTool(s("wmctrl"), {s("-i"), s("-a"), QString::number(window.id)});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window.id; }, 5000))
            << "the window manager did not activate the window";
        if (following) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return activations.size() > heard && activeWhenHeard == window.id; }, 5000))
                << "the activation did not arrive";
        }
    }

    void start()
    {
        tracker->start();
        following = true;
    }

    void stop()
    {
        tracker->stop();
        following = false;
    }

    TempHome home;
    LocaleScope locale{QLocale(QLocale::German, QLocale::Germany)};
    FakeClock clock;
    std::unique_ptr<X11TestDesktop> desktop;
    std::unique_ptr<ActiveApplicationSource> source;
    std::unique_ptr<ForegroundAppTracker> tracker;
    std::vector<ActiveApplication> activations;
    quint32 activeWhenHeard = 0;
    bool following = false;
};

TEST_F(ForegroundAppTrackerTest, FollowsTheApplicationInFront)
{
    const auto notes = openWindow("OrvNotes", 1);
    const auto sketch = openWindow("OrvSketch", 2);
    const auto bare = openWindow("", 3);
    activate(notes);
    EXPECT_EQ(tracker->currentAppName(), QString()) << "nothing is known before start()";
    EXPECT_FALSE(tracker->currentAppStartTime());

    LogCapture log;
    start();
    EXPECT_TRUE(log.contains(s("Foreground app tracker started")));
    // Named by the entry's StartupWMClass, in the German of the current locale.
    EXPECT_EQ(tracker->currentAppName(), s("Notizen"));
    EXPECT_EQ(tracker->currentBundleId(), s("OrvNotes"));
    EXPECT_EQ(tracker->currentAppStartTime(), clock.now());

    clock.advance(30s);
    activate(sketch);
    EXPECT_EQ(tracker->currentAppName(), s("OrvSketch")) << "no entry names it: the class does";
    EXPECT_EQ(tracker->currentBundleId(), s("OrvSketch"));
    EXPECT_EQ(tracker->currentAppStartTime(), clock.now());

    clock.advance(30s);
    activate(bare);
    EXPECT_EQ(tracker->currentAppName(), s("Unknown"));
    EXPECT_EQ(tracker->currentBundleId(), QString());

    stop();
    EXPECT_TRUE(log.contains(s("Foreground app tracker stopped")));
    activate(notes);
    QTest::qWait(200);
    EXPECT_EQ(tracker->currentAppName(), s("Unknown")) << "a stopped tracker still followed activations";
}

// Another window of the application in front is no switch: neither the name nor the
// start time moves. Windows without WM_CLASS all count as one application.
TEST_F(ForegroundAppTrackerTest, AnotherWindowOfTheSameApplicationChangesNothing)
{
    const struct
    {
        const char *name;
        const char *appClass;
        const char *expectedName;
    } rows[] = {
        {"same class", "OrvNotes", "Notizen"},
        {"no WM_CLASS", "", "Unknown"},
    };
    const auto other = openWindow("OrvSketch", 9);
    activate(other);
    start();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto first = openWindow(row.appClass, 1);
        const auto second = openWindow(row.appClass, 2);
        activate(other);
        clock.advance(10s);
        activate(first);
        ASSERT_EQ(tracker->currentAppName(), s(row.expectedName));
        const auto since = tracker->currentAppStartTime();
        ASSERT_EQ(since, clock.now());

        clock.advance(40s);
        activate(second);
        activate(first);
        EXPECT_EQ(tracker->currentAppName(), s(row.expectedName));
        EXPECT_EQ(tracker->currentAppStartTime(), since);
        desktop->close(first);
        desktop->close(second);
    }
}

// A window without WM_CLASS in front when nothing was known yet is a switch all the
// same: "no WM_CLASS" must not be mistaken for the empty state before the first window.
TEST_F(ForegroundAppTrackerTest, FirstWindowWithoutClassIsNamedUnknown)
{
    const auto other = openWindow("OrvSketch", 1);
    const auto bare = openWindow("", 2);
    activate(other);
    // The root's _NET_ACTIVE_WINDOW is None while the desktop itself has the focus.
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(desktop->connection(), XCB_PROP_MODE_REPLACE, root(), activeWindowAtom(), XCB_ATOM_WINDOW,
                        32, 1, &none);
    desktop->sync();

    start();
    ASSERT_EQ(tracker->currentAppName(), QString());
    activate(bare);
    EXPECT_EQ(tracker->currentAppName(), s("Unknown"));
    EXPECT_EQ(tracker->currentAppStartTime(), clock.now());
}

// Closed spans reach the sink only while a session id is given; spans of 2 seconds or
// less leave no record.
TEST_F(ForegroundAppTrackerTest, RecordsSpansOnlyForASession)
{
    std::vector<ActivityEntry> spans;
    tracker->setSpanSink([&](const ActivityEntry &entry) {
        // The sink may read the tracker: it is called outside the tracker's lock.
        EXPECT_FALSE(tracker->currentAppName().isEmpty());
        spans.push_back(entry);
    });
    const auto notes = openWindow("OrvNotes", 1);
    const auto sketch = openWindow("OrvSketch", 2);
    activate(notes);
    start(); // 09:00:00

    clock.advance(60s);
    activate(sketch);
    EXPECT_TRUE(spans.empty()) << "a span outside a session was recorded";

    clock.advance(10s);
    tracker->recordSpansFor(42); // 09:01:10: time before the session is not its time
    EXPECT_EQ(tracker->currentAppStartTime(), clock.now());
    clock.advance(30s);
    activate(notes);
    ASSERT_EQ(spans.size(), 1u);
    const ActivityEntry &span = spans.front();
    EXPECT_EQ(span.sessionId, 42);
    EXPECT_EQ(span.startTime, s("2026-03-01T09:01:10Z"));
    EXPECT_EQ(span.endTime, s("2026-03-01T09:01:40Z"));
    EXPECT_EQ(span.activityType, s("app"));
    EXPECT_TRUE(span.url.isEmpty() && !span.url.isNull()) << describe(span);
    EXPECT_EQ(span.title, s("OrvSketch"));
    EXPECT_EQ(span.appName, s("OrvSketch"));

    clock.advance(2s);
    activate(sketch);
    EXPECT_EQ(spans.size(), 1u) << "a span of exactly 2 s was recorded";

    // A closing that records nothing leaves the span's start where it was.
    const auto since = tracker->currentAppStartTime();
    clock.advance(1500ms);
    tracker->finalizeCurrentEntry();
    EXPECT_EQ(tracker->currentAppStartTime(), since);
    clock.advance(1000ms);
    tracker->finalizeCurrentEntry();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans.back().startTime, s("2026-03-01T09:01:42Z"));
    EXPECT_EQ(spans.back().endTime, s("2026-03-01T09:01:44Z")) << "milliseconds are dropped";
    EXPECT_EQ(tracker->currentAppStartTime(), clock.now());

    // Ending the session closes what was spent in it, under its id.
    clock.advance(20s);
    tracker->recordSpansFor(std::nullopt);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans.back().sessionId, 42);
    EXPECT_EQ(spans.back().appName, s("OrvSketch"));

    clock.advance(60s);
    activate(notes);
    clock.advance(60s);
    stop();
    EXPECT_EQ(spans.size(), 3u) << "a span after the session was recorded";

    // stop() closes the span of a running session.
    start();
    tracker->recordSpansFor(7);
    clock.advance(5min);
    stop();
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans.back().sessionId, 7);
    EXPECT_EQ(spans.back().appName, s("Notizen"));
}

TEST(ApplicationNameForClass, PicksTheDesktopEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.path() + s("/user/applications");
    const QString system = dir.path() + s("/system/applications");
    QDir().mkpath(user);
    writeFile(user + s("/org.example.Editor.desktop"),
              "# An editor\n"
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Editor\n"
              "Name[de]=Bearbeiter\n"
              "Name[de_DE]=Textbearbeitung\\sPlus\n"
              "StartupWMClass=EditorWin\n"
              "Exec=editor %U\n");
    writeFile(user + s("/editorwin.desktop"), "[Desktop Entry]\nType=Application\nName=By File Name\n");
    writeFile(user + s("/viewer.desktop"), "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\n");
    writeFile(user + s("/tools/calc.desktop"), "[Desktop Entry]\nType=Application\nName=Calculator\n");
    writeFile(user + s("/decoy.desktop"),
              "[Desktop Entry]\nType=Application\nName=Decoy\n"
              "[Desktop Action window]\nStartupWMClass=Shadow\nName=Shadow Action\n");
    writeFile(user + s("/player.desktop"), "[Desktop Entry]\nType=Application\nName=Player Here\n");
    writeFile(system + s("/player.desktop"), "[Desktop Entry]\nType=Application\nName=Player There\n");
    writeFile(user + s("/gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    writeFile(system + s("/gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone There\n");
    writeFile(user + s("/site.desktop"), "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.com\n");
    writeFile(dir.path() + s("/user/outside.desktop"), "[Desktop Entry]\nType=Application\nName=Outside\n");
    // Reading a FIFO would block for ever; the lookup must pass it by.
    ASSERT_EQ(mkfifo(QFile::encodeName(user + s("/pipe.desktop")).constData(), 0600), 0);

    const LocaleScope locale(QLocale(QLocale::German, QLocale::Austria));
    const struct
    {
        const char *name;
        const char *windowClass;
        const char *expected;
    } rows[] = {
        {"StartupWMClass wins over a file name", "EditorWin", "Bearbeiter"},
        {"StartupWMClass ignores case", "editorwin", "Bearbeiter"},
        {"file name, ignoring case", "VIEWER", "Betrachter"},
        {"entry in a subfolder goes by its desktop id", "tools-calc", "Calculator"},
        {"other groups are not read", "Shadow", "Shadow"},
        {"the first folder wins", "player", "Player Here"},
        {"a hidden entry hides the same id further on", "gone", "gone"},
        {"only applications name a class", "site", "site"},
        {"no match gives the class", "Unmatched", "Unmatched"},
        {"a class never becomes a path", "../outside", "../outside"},
        {"a FIFO is not read", "pipe", "pipe"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(applicationNameForClass(s(row.windowClass), {user, system}), s(row.expected));
    }

    // Name[lang_COUNTRY] before Name[lang] before Name.
    {
        const LocaleScope germany(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(applicationNameForClass(s("EditorWin"), {user}), s("Textbearbeitung Plus"));
    }
    {
        const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(applicationNameForClass(s("EditorWin"), {user}), s("Editor"));
    }
}

// The XDG folders are used when none are given: $XDG_DATA_HOME's first.
TEST(ApplicationNameForClass, ReadsTheXdgFolders)
{
    TempHome home;
    writeFile(home.dataHome() + s("/applications/orv-probe.desktop"),
              "[Desktop Entry]\nType=Application\nName=Probe\nStartupWMClass=OrvProbeWindow\n");
    EXPECT_EQ(applicationNameForClass(s("OrvProbeWindow")), s("Probe"));
}

} // namespace
