#pragma once

#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/QStringPrinting.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tracking/TrackingState.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include <QSignalSpy>
#include <QTest>

// A tracking state over its own client, configured for a fake server, on a fake clock.
namespace trackingtest {

inline const QString activePath = s("/api/v1/orvelo_capture/session/active");
inline const QString startPath = s("/api/v1/orvelo_capture/session/start");
inline const QString stopPath = s("/api/v1/orvelo_capture/session/stop");
inline const QString pausePath = s("/api/v1/orvelo_capture/session/pause");
inline const QString projectsPath = s("/api/v1/orvelo_capture/projects");

inline const QByteArray noSession = R"({"session": null})";
inline const QByteArray started41 =
    R"({"session_id": 41, "state": "running", "start_time": "2026-03-01 08:00:00"})";
inline const QByteArray stopped41 =
    R"({"session_id": 41, "state": "stopped", "duration": 1.5, "timesheet_id": 7})";
inline const QByteArray paused41 = R"({"session_id": 41, "state": "paused"})";
inline const QByteArray failure = R"({"error": "Session is locked"})";

// An active session of the server in the shape of its answer.
inline QByteArray activeJson(qint64 id, const char *state, const char *extra = "")
{
    return QStringLiteral(R"({"session": {"session_id": %1, "state": "%2",)"
                          R"( "start_time": "2026-03-01 08:00:00", "total_paused_seconds": 0%3}})")
        .arg(id)
        .arg(s(state), s(extra))
        .toUtf8();
}

// `body` as Python's json reads it, written back with sorted keys.
inline QString pythonJson(const QByteArray &body)
{
    const ToolRun run =
        runTool(s("python3"),
                {s("-c"), s("import json, sys; print(json.dumps(json.load(sys.stdin),"
                            " sort_keys=True))")},
                body);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QString::fromUtf8(run.output.trimmed());
}

class TrackingFixture : public SettingsHome
{
public:
    TrackingFixture()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        settings.setApiKey(s("k3y-tr4ck"));
        state = std::make_unique<TrackingState>(std::make_unique<OdooAPIClient>(settings, center),
                                                clock, &bus);
    }

    QList<FakeServer::Request> requestsTo(const QString &path) const
    {
        QList<FakeServer::Request> matching;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == path)
                matching.append(request);
        }
        return matching;
    }

    // Waits until `count` requests are held by the server.
    bool waitHeld(int count)
    {
        return QTest::qWaitFor([&] { return server.heldCount() >= count; }, 5000);
    }

    void startSession()
    {
        server.on("POST", startPath, FakeServer::Response::json(started41));
        const std::optional<qint64> project = 3;
        const std::optional<qint64> task = 9;
        const QString projectName = s("Site A");
        const QString taskName = s("Pour");
        awaitTask(state->startTracking(project, task, projectName, taskName));
        ASSERT_TRUE(state->isTracking());
    }

    FakeServer server;
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)};
    DistributedNotificationCenter bus;
    std::unique_ptr<TrackingState> state;
};

} // namespace trackingtest
