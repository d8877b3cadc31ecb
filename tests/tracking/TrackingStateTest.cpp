#include "support/LogCapture.h"
#include "tracking/TrackingFixture.h"

#include <functional>

#include <QProcess>
#include <QRegularExpression>

using namespace std::chrono_literals;
using namespace trackingtest;

namespace {

const QString serverTrouble = s("The server couldn't complete the request. Please try again.");

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

ActiveSession session(qint64 id, const char *state, const char *startTime = "2026-03-01 08:00:00")
{
    ActiveSession result;
    result.sessionId = id;
    result.state = s(state);
    result.startTime = s(startTime);
    return result;
}

ActiveSession named(ActiveSession session, const char *project, const char *task)
{
    session.projectName = s(project);
    session.taskName = s(task);
    return session;
}

class TrackingStateTest : public ::testing::Test, protected TrackingFixture
{
};

// Every change signal of the model, counted from the moment of creation.
struct ChangeSpies
{
    explicit ChangeSpies(TrackingState &state)
        : tracking(&state, &TrackingState::isTrackingChanged),
          paused(&state, &TrackingState::isPausedChanged),
          session(&state, &TrackingState::sessionIdChanged),
          startedHere(&state, &TrackingState::startedHereChanged),
          names(&state, &TrackingState::namesChanged),
          error(&state, &TrackingState::errorMessageChanged)
    {
    }
    int total() const
    {
        return int(tracking.size() + paused.size() + session.size() + startedHere.size() +
                   names.size() + error.size());
    }
    QSignalSpy tracking, paused, session, startedHere, names, error;
};

TEST(TrackingState, ApplyAdoptsOnlyWhatChanged)
{
    struct Row
    {
        const char *name;
        std::function<void(TrackingFixture &)> before;
        std::optional<ActiveSession> session;
        std::function<void(TrackingFixture &, const ChangeSpies &)> check;
    };
    const std::vector<Row> rows = {
        {"the session shown, in the same state, with new names and paused seconds",
         [](TrackingFixture &t) {
             t.state->apply(named(session(41, "running"), "Site A", "Pour"));
         },
         [] {
             ActiveSession changed =
                 named(session(41, "running", "2026-03-01 07:00:00"), "Site B", "Mix");
             changed.totalPausedSeconds = 300;
             return changed;
         }(),
         [](TrackingFixture &t, const ChangeSpies &spies) {
             EXPECT_EQ(spies.total(), 0);
             EXPECT_EQ(t.state->projectName(), s("Site A"));
             EXPECT_EQ(t.state->taskName(), s("Pour"));
             EXPECT_EQ(t.state->startTime(), utc(2026, 3, 1, 8, 0));
             EXPECT_EQ(t.state->accumulatedPause(), 0);
         }},
        {"another session while one started here runs",
         [](TrackingFixture &t) { t.startSession(); }, named(session(42, "running"), "Other", ""),
         [](TrackingFixture &t, const ChangeSpies &spies) {
             EXPECT_FALSE(t.state->startedHere());
             EXPECT_EQ(spies.startedHere.size(), 1);
             EXPECT_EQ(t.state->sessionId(), 42);
             EXPECT_EQ(t.state->projectName(), s("Other"));
             EXPECT_EQ(t.state->projectId(), std::nullopt);
         }},
        {"the session started here, now paused elsewhere",
         [](TrackingFixture &t) { t.startSession(); },
         [] {
             ActiveSession paused = session(41, "paused");
             paused.pauseTime = s("2026-03-01 08:50:00");
             return paused;
         }(),
         [](TrackingFixture &t, const ChangeSpies &) {
             EXPECT_TRUE(t.state->startedHere());
             EXPECT_TRUE(t.state->isPaused());
             EXPECT_EQ(t.state->pausedAt(), utc(2026, 3, 1, 8, 50));
             EXPECT_EQ(t.state->elapsedTime(), 50 * 60);
         }},
        {"paused without a pause time", [](TrackingFixture &) {},
         [] {
             ActiveSession paused = session(41, "paused");
             paused.totalPausedSeconds = 600;
             return paused;
         }(),
         [](TrackingFixture &t, const ChangeSpies &) {
             EXPECT_TRUE(t.state->isTracking());
             EXPECT_EQ(t.state->pausedAt(), t.clock.now());
             EXPECT_EQ(t.state->elapsedTime(), 3000);
             t.clock.advance(10min);
             EXPECT_EQ(t.state->elapsedTime(), 3000);
         }},
        {"no session while idle",
         [](TrackingFixture &t) {
             t.server.on("GET", projectsPath, FakeServer::Response::json(failure, 500));
             awaitTask(t.state->loadProjects());
             ASSERT_EQ(t.state->errorMessage(), serverTrouble);
         },
         std::nullopt,
         [](TrackingFixture &t, const ChangeSpies &spies) {
             EXPECT_EQ(spies.total(), 0);
             EXPECT_EQ(t.state->errorMessage(), serverTrouble);
         }},
        {"no session while one started here runs", [](TrackingFixture &t) { t.startSession(); },
         std::nullopt,
         [](TrackingFixture &t, const ChangeSpies &) {
             EXPECT_FALSE(t.state->isTracking());
             EXPECT_FALSE(t.state->startedHere());
             EXPECT_EQ(t.state->sessionId(), std::nullopt);
             EXPECT_EQ(t.state->projectName(), QString());
             EXPECT_EQ(t.state->startTime(), std::nullopt);
             EXPECT_EQ(t.state->elapsedFormatted(), s("00:00:00"));
         }},
        {"a start time that does not parse", [](TrackingFixture &) {},
         session(41, "running", "yesterday morning"),
         [](TrackingFixture &t, const ChangeSpies &) {
             EXPECT_EQ(t.state->startTime(), t.clock.now());
             EXPECT_EQ(t.state->projectName(), QString());
         }},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackingFixture t;
        row.before(t);
        const ChangeSpies spies(*t.state);
        t.state->apply(row.session);
        row.check(t, spies);
    }
}

TEST(TrackingState, ReconcileDropsAnAnswerOvertakenByAPauseOrResume)
{
    enum class Meanwhile { nothing, pauseBegan, pauseBeganAndEnded };
    struct Row
    {
        const char *name;
        Meanwhile meanwhile;
        bool applied;
    };
    const Row rows[] = {
        {"nothing happened meanwhile", Meanwhile::nothing, true},
        {"a pause began while the answer was on the way", Meanwhile::pauseBegan, false},
        {"a pause began and ended while the answer was on the way", Meanwhile::pauseBeganAndEnded,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackingFixture t;
        t.startSession();
        // The server's answer names another session, which would be adopted.
        t.server.on("GET", activePath, FakeServer::Response::json(activeJson(99, "running")));
        t.server.on("POST", pausePath, FakeServer::Response::json(paused41));
        t.server.hold("GET", activePath);
        QCoro::Task<bool> reconcile = t.state->reconcileWithServer(false);
        ASSERT_TRUE(t.waitHeld(1));

        std::optional<QCoro::Task<>> pause;
        if (row.meanwhile == Meanwhile::pauseBegan) {
            t.server.hold("POST", pausePath);
            pause = t.state->togglePause();
            ASSERT_TRUE(t.waitHeld(2));
        } else if (row.meanwhile == Meanwhile::pauseBeganAndEnded) {
            awaitTask(t.state->togglePause());
        }
        const ChangeSpies spies(*t.state);
        t.server.releaseOne(); // the oldest: the reconcile's answer
        EXPECT_EQ(awaitTask(std::move(reconcile)), row.applied);
        if (row.applied) {
            EXPECT_EQ(t.state->sessionId(), 99);
            continue;
        }
        EXPECT_EQ(spies.total(), 0);
        EXPECT_EQ(t.state->sessionId(), 41);
        EXPECT_TRUE(t.state->startedHere());
        t.server.stopHolding();
        t.server.releaseAll();
        if (pause)
            awaitTask(std::move(*pause));
        EXPECT_TRUE(t.state->isPaused());
    }
}

TEST(TrackingState, NothingIsSentWhileAnOperationWaits)
{
    struct Row
    {
        const char *name;
        QString firstPath;
        std::function<QCoro::Task<>(TrackingState &)> first;
        std::function<void(TrackingState &)> meanwhile;
    };
    const auto start = [](TrackingState &state) {
        const std::optional<qint64> project = 3;
        const std::optional<qint64> task;
        const QString name = s("Site A");
        const QString taskName;
        return state.startTracking(project, task, name, taskName);
    };
    const std::vector<Row> rows = {
        {"a reconcile while a pause waits", pausePath,
         [](TrackingState &state) { return state.togglePause(); },
         [](TrackingState &state) {
             EXPECT_FALSE(awaitTask(state.reconcileWithServer(false), 2000));
         }},
        {"a second start", startPath, start,
         [&](TrackingState &state) { awaitTask(start(state), 2000); }},
        {"a second stop", stopPath, [](TrackingState &state) { return state.stopTracking(); },
         [](TrackingState &state) { awaitTask(state.stopTracking(), 2000); }},
        {"a second pause", pausePath, [](TrackingState &state) { return state.togglePause(); },
         [](TrackingState &state) { awaitTask(state.togglePause(), 2000); }},
        {"a stop while a pause waits", pausePath,
         [](TrackingState &state) { return state.togglePause(); },
         [](TrackingState &state) { awaitTask(state.stopTracking(), 2000); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackingFixture t;
        t.startSession();
        t.server.on("GET", activePath, FakeServer::Response::json(noSession));
        t.server.on("POST", stopPath, FakeServer::Response::json(stopped41));
        t.server.on("POST", pausePath, FakeServer::Response::json(paused41));
        t.server.hold("POST", row.firstPath);
        QCoro::Task<> first = row.first(*t.state);
        ASSERT_TRUE(t.waitHeld(1));
        ASSERT_EQ(t.state->opsInFlight(), 1);

        const qsizetype sent = t.server.requests().size();
        row.meanwhile(*t.state);
        QTest::qWait(50);
        EXPECT_EQ(t.server.requests().size(), sent);
        EXPECT_EQ(t.state->opsInFlight(), 1);

        t.server.releaseAll();
        awaitTask(std::move(first));
        EXPECT_EQ(t.state->opsInFlight(), 0);
        EXPECT_EQ(t.requestsTo(row.firstPath).size(), row.firstPath == startPath ? 2 : 1);
    }
}

TEST(TrackingState, AFailedStopFollowsWhatTheServerShows)
{
    struct Row
    {
        const char *name;
        FakeServer::Response active;
        bool stillTracking;
        std::optional<qint64> sessionId;
        bool message;
    };
    const Row rows[] = {
        {"the server has no session", FakeServer::Response::json(noSession), false, std::nullopt,
         false},
        {"the server still shows the session",
         FakeServer::Response::json(activeJson(41, "running")), true, 41, true},
        {"the server shows another session", FakeServer::Response::json(activeJson(52, "running")),
         true, 52, false},
        {"the look at the server fails too", FakeServer::Response::json(failure, 502), true, 41,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackingFixture t;
        t.startSession();
        t.server.on("POST", stopPath, FakeServer::Response::json(failure, 500));
        t.server.on("GET", activePath, row.active);
        LogCapture log;
        awaitTask(t.state->stopTracking());

        EXPECT_EQ(t.state->isTracking(), row.stillTracking);
        EXPECT_EQ(t.state->sessionId(), row.sessionId);
        EXPECT_EQ(t.state->errorMessage(),
                  row.message ? std::optional<QString>(serverTrouble) : std::nullopt);
        EXPECT_EQ(log.contains(s("Stop failed: ")), row.message);
        // Only the session this instance started keeps the capture running.
        EXPECT_EQ(t.state->startedHere(), row.sessionId == 41);
        EXPECT_EQ(t.state->opsInFlight(), 0);
    }
}

TEST(TrackingState, AFailedPauseIsResolvedByAForcedReconcile)
{
    struct Row
    {
        const char *name;
        FakeServer::Response active;
        bool paused;
        bool message;
    };
    const Row rows[] = {
        {"the server shows the session paused",
         FakeServer::Response::json(
             activeJson(41, "paused", R"(, "pause_time": "2026-03-01 08:59:00")")),
         true, false},
        {"the server cannot be asked either", FakeServer::Response::json(failure, 500), false,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackingFixture t;
        t.startSession();
        t.server.on("POST", pausePath, FakeServer::Response::json(failure, 500));
        t.server.on("GET", activePath, row.active);
        LogCapture log;
        awaitTask(t.state->togglePause());

        // The forced look goes out although the pause is still in its bracket.
        EXPECT_EQ(t.requestsTo(activePath).size(), 1);
        EXPECT_EQ(t.state->isPaused(), row.paused);
        EXPECT_EQ(t.state->errorMessage(),
                  row.message ? std::optional<QString>(serverTrouble) : std::nullopt);
        EXPECT_EQ(log.contains(s("Pause/resume failed: ")), row.message);
        EXPECT_TRUE(t.state->startedHere());
    }
}

TEST_F(TrackingStateTest, PausedTimeStandsStillAndCountsAfterResume)
{
    startSession();
    server.on("POST", pausePath, FakeServer::Response::json(paused41));
    EXPECT_EQ(state->elapsedFormatted(), s("01:00:00"));

    awaitTask(state->togglePause());
    ASSERT_TRUE(state->isPaused());
    EXPECT_EQ(state->pausedAt(), clock.now());
    clock.advance(30min);
    EXPECT_EQ(state->elapsedFormatted(), s("01:00:00"));

    awaitTask(state->togglePause());
    EXPECT_FALSE(state->isPaused());
    EXPECT_EQ(state->pausedAt(), std::nullopt);
    EXPECT_EQ(state->accumulatedPause(), 30 * 60);
    clock.advance(61s);
    EXPECT_EQ(state->elapsedFormatted(), s("01:01:01"));
}

TEST_F(TrackingStateTest, APauseAnswerLeavesASessionEndedMeanwhileIdle)
{
    startSession();
    server.on("POST", pausePath, FakeServer::Response::json(paused41));
    server.hold("POST", pausePath);
    QCoro::Task<> pause = state->togglePause();
    ASSERT_TRUE(waitHeld(1));
    state->apply(std::nullopt);
    server.releaseAll();
    awaitTask(std::move(pause));

    EXPECT_FALSE(state->isTracking());
    EXPECT_FALSE(state->isPaused());
    EXPECT_EQ(state->pausedAt(), std::nullopt);
}

TEST_F(TrackingStateTest, RequestBodiesAsPythonReadsThem)
{
    server.on("POST", startPath, FakeServer::Response::json(started41));
    server.on("POST", stopPath, FakeServer::Response::json(stopped41));
    server.on("POST", pausePath, FakeServer::Response::json(paused41));

    const std::optional<qint64> none;
    const QString empty;
    awaitTask(state->togglePause()); // idle: no session to name
    awaitTask(state->stopTracking());
    awaitTask(state->startTracking(none, none, empty, empty));
    awaitTask(state->togglePause());
    awaitTask(state->togglePause());
    const std::optional<qint64> project = 3;
    const std::optional<qint64> task = 9;
    awaitTask(state->startTracking(project, task, empty, empty));

    QStringList bodies;
    for (const FakeServer::Request &request : server.requests())
        bodies.append(request.path.section(u'/', -1) + u' ' + pythonJson(request.body));
    EXPECT_EQ(
        bodies,
        QStringList({
            s(R"(pause {"action": "pause"})"),
            s(R"(stop {})"),
            s(R"(start {"notes": "", "source": "native_app"})"),
            s(R"(pause {"action": "pause", "session_id": 41})"),
            s(R"(pause {"action": "resume", "session_id": 41})"),
            s(R"(start {"notes": "", "project_id": 3, "source": "native_app", "task_id": 9})"),
        }));
}

TEST(TrackingState, ServerDates)
{
    const struct
    {
        const char *text;
        std::optional<QDateTime> date;
    } rows[] = {
        {"2024-05-01 08:00:00", utc(2024, 5, 1, 8, 0)},
        {"2024-05-01T08:00:00Z", utc(2024, 5, 1, 8, 0)},
        {"2024-05-01T10:00:00+02:00", utc(2024, 5, 1, 8, 0)},
        {"2024-05-01T08:00:00.123Z", std::nullopt},
        {"2024-05-01T08:00:00", std::nullopt},
        {"2024-5-01 08:00:00", std::nullopt},
        {"2024-05-01 08:00:00 ", std::nullopt},
        {"2024-05-01 8:00:00", std::nullopt},
        {"2024-02-30 08:00:00", std::nullopt},
        {"2024-05-01 24:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TrackingState::parseServerDate(s(row.text)), row.date);
    }
    // Read as UTC, not as this computer's time zone (which may well be UTC too).
    EXPECT_EQ(TrackingState::parseServerDate(s("2024-05-01 08:00:00"))->timeSpec(), Qt::UTC);
}

TEST(TrackingState, ElapsedClockText)
{
    struct Row
    {
        const char *name;
        std::optional<ActiveSession> session;
        QDateTime now;
        QString expected;
    };
    ActiveSession paused = session(41, "paused");
    paused.pauseTime = s("2026-03-01 08:30:00");
    const Row rows[] = {
        {"no start", std::nullopt, utc(2026, 3, 1, 9, 0), s("00:00:00")},
        {"a start in the future", session(41, "running", "2026-03-01 10:00:00"),
         utc(2026, 3, 1, 9, 0), s("00:00:00")},
        {"paused, an hour later", paused, utc(2026, 3, 1, 10, 0), s("00:30:00")},
        {"over 99 hours", session(41, "running", "2026-02-25 04:54:53"), utc(2026, 3, 1, 9, 0),
         s("100:05:07")},
        {"fractions of a second are cut", session(41, "running"),
         utc(2026, 3, 1, 9, 0).addMSecs(999), s("01:00:00")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackingFixture t;
        t.state->apply(row.session);
        t.clock.setNow(row.now);
        EXPECT_EQ(t.state->elapsedFormatted(), row.expected);
    }
    EXPECT_EQ(TrackingState::formatElapsed(3'600'000), s("1000:00:00"));
}

// What goes out on the session bus from this process, seen by dbus-monitor.
class BusMonitor
{
public:
    explicit BusMonitor(DistributedNotificationCenter &bus) : m_bus(bus)
    {
        const QString match = s("type='signal',interface='com.orvelo.capture',sender='%1'")
                                  .arg(QDBusConnection::sessionBus().baseService());
        m_process.start(s("dbus-monitor"), {s("--session"), match});
    }
    ~BusMonitor()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }

    // The members posted since the last call, up to a mark posted now: signals of one
    // sender arrive in order, so nothing posted before the mark is still missing.
    std::optional<QStringList> sinceLastLook()
    {
        const QString mark = s("mark%1").arg(++m_marks);
        const QString seen = s("member=") + mark;
        const bool arrived = QTest::qWaitFor(
            [&] {
                m_bus.post(DistributedNotificationCenter::namePrefix + mark);
                QTest::qWait(20);
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_output.contains(seen);
            },
            5000);
        if (!arrived)
            return std::nullopt;
        QStringList members;
        static const QRegularExpression member(
            s("interface=com\\.orvelo\\.capture; member=(\\w+)"));
        const QString batch = m_output.left(m_output.indexOf(seen));
        for (auto it = member.globalMatch(batch); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!name.startsWith(s("mark")))
                members.append(name);
        }
        m_output = m_output.mid(m_output.indexOf(seen) + seen.size());
        return members;
    }

private:
    DistributedNotificationCenter &m_bus;
    QProcess m_process;
    QString m_output;
    int m_marks = 0;
};

TEST_F(TrackingStateTest, TimerChangesByThisAppAreAnnouncedOnTheBus)
{
    ASSERT_TRUE(bus.isConnected());
    BusMonitor monitor(bus);
    ASSERT_TRUE(monitor.sinceLastLook()) << "dbus-monitor saw nothing";
    const QStringList once = {s("timerChangedByApp")};
    const QStringList none;

    startSession();
    EXPECT_EQ(monitor.sinceLastLook(), once) << "start";

    state->apply(session(41, "paused"));
    EXPECT_EQ(monitor.sinceLastLook(), none) << "apply";

    server.on("GET", activePath, FakeServer::Response::json(activeJson(41, "running")));
    EXPECT_TRUE(awaitTask(state->reconcileWithServer(false)));
    EXPECT_FALSE(state->isPaused());
    EXPECT_EQ(monitor.sinceLastLook(), none) << "reconcile";

    server.on("POST", pausePath, FakeServer::Response::json(paused41));
    awaitTask(state->togglePause());
    EXPECT_EQ(monitor.sinceLastLook(), once) << "pause";
    awaitTask(state->togglePause());
    EXPECT_EQ(monitor.sinceLastLook(), once) << "resume";

    server.on("POST", stopPath, FakeServer::Response::json(stopped41));
    awaitTask(state->stopTracking());
    EXPECT_FALSE(state->isTracking());
    EXPECT_EQ(monitor.sinceLastLook(), once) << "stop";

    startSession();
    EXPECT_EQ(monitor.sinceLastLook(), once) << "second start";
    server.clearRoutes();
    server.on("POST", stopPath, FakeServer::Response::json(failure, 500));
    server.on("GET", activePath, FakeServer::Response::json(noSession));
    awaitTask(state->stopTracking());
    EXPECT_FALSE(state->isTracking());
    EXPECT_EQ(monitor.sinceLastLook(), none) << "a failed stop that adopts the server's state";
}

} // namespace
