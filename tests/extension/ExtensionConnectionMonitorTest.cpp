// Whether the GUI counts the browser extension as connected, from its host's heartbeats.

#include "extension/ExtensionConnectionMonitor.h"
#include "HostSession.h"
#include "support/FakeClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

const QString other = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");

// One thing that happens to the monitor.
struct Step
{
    enum Kind { Heartbeat, Wait, Override, WallClockJump } kind;
    QVariantMap userInfo;
    std::chrono::milliseconds by;
    QString text;
};

Step beat(const char *state, std::optional<QString> origin = std::nullopt)
{
    QVariantMap info;
    if (state)
        info.insert(s("state"), s(state));
    if (origin)
        info.insert(s("origin"), *origin);
    return {Step::Heartbeat, info, {}, {}};
}

Step beatWith(QVariantMap userInfo)
{
    return {Step::Heartbeat, std::move(userInfo), {}, {}};
}

Step wait(std::chrono::milliseconds by)
{
    return {Step::Wait, {}, by, {}};
}

Step pairInSettings(const QString &id)
{
    return {Step::Override, {}, {}, id};
}

Step jumpWallClock(std::chrono::milliseconds by)
{
    return {Step::WallClockJump, {}, by, {}};
}

} // namespace

TEST(ExtensionConnectionMonitor, HeartbeatsAgeAndOriginsDecideTheConnection)
{
    const QString ours = ExtensionIdentity::builtInId;
    struct Case
    {
        const char *name;
        QList<Step> steps;
        bool fresh;
        bool connected;
        std::optional<QString> origin;
        int freshChanges;
    };
    const Case cases[] = {
        {"before any heartbeat", {wait(20s)}, false, false, std::nullopt, 0},
        {"the built-in extension connects at once", {beat("alive", ours)}, true, true, ours, 1},
        {"another extension is fresh but not ours", {beat("alive", other)}, true, false, other, 1},
        {"a heartbeat without origin keeps the last one",
         {beat("alive", ours), wait(5s), beat("alive"), wait(5s), beat("alive", s(""))}, true, true, ours, 1},
        {"the last origin named counts", {beat("alive", ours), beat("alive", other), beat("alive")}, true, false,
         other, 1},
        {"a heartbeat without state is alive", {beat(nullptr, ours)}, true, true, ours, 1},
        {"a non-text value makes a heartbeat without fields",
         {beat("alive", ours), wait(8s),
          beatWith({{s("state"), s("inactive")}, {s("origin"), other}, {s("n"), 5}}), wait(8s)},
         true, true, ours, 1},
        {"inactive is stale at once and keeps the origin", {beat("alive", ours), beat("inactive")}, false, false,
         ours, 2},
        {"a heartbeat after inactive connects again", {beat("alive", ours), beat("inactive"), beat("alive")}, true,
         true, ours, 3},
        {"still fresh just before 12 s", {beat("alive", ours), wait(11999ms)}, true, true, ours, 1},
        {"stale at exactly 12 s", {beat("alive", ours), wait(12s)}, false, false, ours, 2},
        // Ticks come at 4, 8, 12, 16 s: a heartbeat at 1 s is 11 s old on the 12 s tick.
        {"past the window the loss waits for the next tick", {wait(1s), beat("alive", ours), wait(14999ms)}, true,
         true, ours, 1},
        {"the next tick after the window ends it", {wait(1s), beat("alive", ours), wait(15s)}, false, false, ours,
         2},
        {"heartbeats every 5 s keep it connected",
         {beat("alive", ours), wait(5s), beat("alive"), wait(5s), beat("alive"), wait(5s), beat("alive"), wait(5s),
          beat("alive"), wait(5s)},
         true, true, ours, 1},
        {"the id paired in the settings connects", {pairInSettings(other), beat("alive", other)}, true, true, other,
         1},
        {"pairing takes effect without a new heartbeat", {beat("alive", other), pairInSettings(other)}, true, true,
         other, 1},
        {"unpairing takes effect without a new heartbeat",
         {pairInSettings(other), beat("alive", other), pairInSettings(s(""))}, true, false, other, 1},
        {"a wall clock set forward does not age a heartbeat", {beat("alive", ours), jumpWallClock(1h), wait(4s)},
         true, true, ours, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(s("defaults.plist")));
        FakeClock clock;
        DistributedNotificationCenter distributed;
        ExtensionConnectionMonitor monitor({&distributed, &defaults, &clock});
        QSignalSpy freshChanges(&monitor, &ExtensionConnectionMonitor::freshChanged);
        for (const Step &step : c.steps) {
            switch (step.kind) {
            case Step::Heartbeat:
                Q_EMIT distributed.received(ExtensionConnectionMonitor::activityNotification, step.userInfo);
                break;
            case Step::Wait:
                clock.advance(step.by);
                break;
            case Step::Override:
                defaults.set(SettingsKeys::chromeExtensionId, step.text);
                break;
            case Step::WallClockJump:
                clock.setNow(clock.now().addMSecs(step.by.count()));
                break;
            }
        }
        EXPECT_EQ(monitor.isFresh(), c.fresh);
        EXPECT_EQ(monitor.isConnected(), c.connected);
        EXPECT_EQ(monitor.lastOrigin(), c.origin);
        EXPECT_EQ(freshChanges.size(), c.freshChanges);
    }
}

// The host in a child of this executable, as a browser starts it: its heartbeats cross
// the session bus to the monitor, and its end is heard at once.
TEST_F(HostSession, TheHostsHeartbeatsConnectTheMonitorAndItsEndDisconnectsAtOnce)
{
    FakeClock clock;
    ExtensionConnectionMonitor monitor({&gui, &defaults, &clock});
    ASSERT_FALSE(monitor.isConnected());

    const auto port = startHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.isConnected(); }, 10000));
    EXPECT_EQ(monitor.lastOrigin(), ExtensionIdentity::builtInId);

    // Well inside the window: only the host's end can make it stale now.
    port->closeInput();
    ASSERT_TRUE(port->waitForExit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.isFresh(); }, 5000));
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_EQ(monitor.lastOrigin(), ExtensionIdentity::builtInId);
}
