#include "RecordCases.h"
#include "api/ActivityRecords.h"
#include "api/ConfigResponse.h"
#include "api/ProjectRecords.h"
#include "api/ScreenshotUploadRecords.h"
#include "api/SessionRecords.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QJsonArray>

TEST(ProjectRecords, Decode)
{
    runDecodeCases<ProjectsResponse>({
        {"full",
         R"({"projects": [{"id": 3, "name": "Site A", "color": 4,
             "tasks": [{"id": 9, "name": "Pour", "stage": "In progress", "extra": true}]},
            {"id": 4, "name": "Site B", "tasks": []}], "next": null})",
         [](const ProjectsResponse &r) {
             ASSERT_EQ(r.projects.size(), 2);
             EXPECT_EQ(r.projects[0].id, 3);
             EXPECT_EQ(r.projects[0].tasks.at(0).stage, s("In progress"));
             EXPECT_TRUE(r.projects[1].tasks.isEmpty());
         }},
        {"minimal", R"({"projects": []})",
         [](const ProjectsResponse &r) { EXPECT_TRUE(r.projects.isEmpty()); }},
        {"task without stage",
         R"({"projects": [{"id": 3, "name": "A", "tasks": [{"id": 1, "name": "T"}]}]})",
         {}},
        {"stage null",
         R"({"projects": [{"id": 3, "name": "A", "tasks": [{"id": 1, "name": "T", "stage": null}]}]})",
         {}},
        {"id as text", R"({"projects": [{"id": "3", "name": "A", "tasks": []}]})", {}},
        {"no list", "{}", {}},
    });
}

TEST(SessionRecords, Decode)
{
    runDecodeCases<ActiveSessionResponse>({
        {"full",
         R"({"session": {"session_id": 12, "state": "paused", "project_id": 3, "project_name": "Site A",
             "task_id": 9, "task_name": "Pour", "start_time": "2026-03-01 09:15:00",
             "pause_time": "2026-03-01T10:00:00Z", "total_paused_seconds": 600, "user": "x"}})",
         [](const ActiveSessionResponse &r) {
             ASSERT_TRUE(r.session);
             EXPECT_TRUE(r.session->isPaused());
             EXPECT_EQ(r.session->projectName, s("Site A"));
             EXPECT_EQ(r.session->startTime, s("2026-03-01 09:15:00")); // kept as sent
             EXPECT_EQ(r.session->totalPausedSeconds, 600);
         }},
        {"minimal session",
         R"({"session": {"session_id": 12, "state": "", "project_id": null, "start_time": "t",
             "total_paused_seconds": 0}})",
         [](const ActiveSessionResponse &r) {
             ASSERT_TRUE(r.session);
             EXPECT_FALSE(r.session->isPaused()); // any other state runs
             EXPECT_FALSE(r.session->projectId || r.session->projectName || r.session->taskId ||
                          r.session->taskName || r.session->pauseTime);
         }},
        {"no session", "{}", [](const ActiveSessionResponse &r) { EXPECT_FALSE(r.session); }},
        {"session null", R"({"session": null})",
         [](const ActiveSessionResponse &r) { EXPECT_FALSE(r.session); }},
        {"no paused seconds",
         R"({"session": {"session_id": 12, "state": "running", "start_time": "t"}})",
         {}},
    });
    runDecodeCases<SessionStopResponse>({
        {"integral duration",
         R"({"session_id": 12, "state": "stopped", "duration": 2, "timesheet_id": 5})",
         [](const SessionStopResponse &r) {
             EXPECT_EQ(r.duration, 2.0);
             EXPECT_EQ(r.timesheetId, 5);
         }},
        {"fraction", R"({"session_id": 12, "state": "stopped", "duration": 0.25})",
         [](const SessionStopResponse &r) { EXPECT_FALSE(r.timesheetId); }},
        {"id as text", R"({"session_id": "12", "state": "stopped", "duration": 2})", {}},
        {"id with fraction", R"({"session_id": 12.5, "state": "stopped", "duration": 2})", {}},
    });
    runDecodeCases<SessionStartResponse>({
        {"full", R"({"session_id": 1, "state": "running", "start_time": "2026-03-01 09:15:00"})",
         [](const SessionStartResponse &r) { EXPECT_EQ(r.state, s("running")); }},
        {"no start", R"({"session_id": 1, "state": "running"})", {}},
    });
    runDecodeCases<SessionPauseResponse>({
        {"full", R"({"session_id": 1, "state": "paused"})",
         [](const SessionPauseResponse &r) { EXPECT_EQ(r.sessionId, 1); }},
        {"state missing", R"({"session_id": 1})", {}},
    });
}

TEST(SessionRecords, EncodeOnlyWhatIsSet)
{
    EXPECT_EQ(
        encodedObject(SessionStartRequest{std::nullopt, std::nullopt, s("native_app"), QString()}),
        QJsonObject({{s("source"), s("native_app")}, {s("notes"), s("")}}));
    EXPECT_EQ(encodedKeys(SessionStartRequest{3, 9, s("native_app"), QString()}),
              sortedKeys({"project_id", "task_id", "source", "notes"}));
    EXPECT_EQ(encodedObject(SessionStopRequest{12, std::nullopt}),
              QJsonObject({{s("session_id"), 12}}));
    EXPECT_EQ(encodedObject(SessionStopRequest{}), QJsonObject());
    EXPECT_EQ(encodedObject(SessionPauseRequest{12, s("resume")}),
              QJsonObject({{s("session_id"), 12}, {s("action"), s("resume")}}));
}

TEST(SessionRecords, ActiveSessionsCompareCanonically)
{
    ActiveSession a;
    a.sessionId = 1;
    a.state = s("running");
    a.projectName = s("Caf\u00e9");
    a.startTime = s("t");
    ActiveSession b = a;
    b.projectName = s("Cafe\u0301"); // the same text, decomposed
    EXPECT_EQ(a, b);
    b.projectName = std::nullopt;
    EXPECT_NE(a, b);
    b = a;
    b.totalPausedSeconds = 1;
    EXPECT_NE(a, b);
}

TEST(ActivityRecords, DecodeAndEncode)
{
    runDecodeCases<ActivityBulkResponse>({
        {"full", R"({"created": 2, "ids": [7, 8]})",
         [](const ActivityBulkResponse &r) {
             EXPECT_EQ(r.ids, (QList<qint64>{7, 8}));
         }},
        {"minimal", R"({"created": 0, "ids": []})",
         [](const ActivityBulkResponse &r) { EXPECT_TRUE(r.ids.isEmpty()); }},
        {"no ids", R"({"created": 0})", {}},
        {"id as text", R"({"created": 1, "ids": ["7"]})", {}},
    });

    const ActivityEntry entry{4,
                              s("2026-03-01T09:00:00Z"),
                              s("2026-03-01T09:05:00Z"),
                              s("app"),
                              QString(),
                              s("Files"),
                              s("Files")};
    const QJsonObject encoded = encodedObject(ActivityBulkRequest{{entry}});
    const QJsonObject first = encoded.value(s("activities")).toArray().at(0).toObject();
    EXPECT_EQ(first.keys().size(), 7);
    EXPECT_TRUE(first.contains(s("url"))); // empty texts are written
    EXPECT_EQ(first.value(s("url")).toString(), QString());
    EXPECT_EQ(decodeJsonRecord<ActivityBulkRequest>(encodeJsonRecord(ActivityBulkRequest{{entry}}))
                  .activities.at(0)
                  .endTime,
              entry.endTime);
}

TEST(ScreenshotUploadRecords, RoundTripAsTheQueueFileKeepsThem)
{
    ScreenshotUploadRequest shot{
        4, s("/9j/4AAQSkZJRg+/=="), s("desktop_capture"), QString(), s("Files"), 73, std::nullopt};
    EXPECT_EQ(encodedKeys(shot),
              sortedKeys({"session_id", "image", "source", "url", "app_name", "activity_level"}));
    shot.captureTime = s("2026-03-01T09:00:00Z");
    EXPECT_EQ(encodedObject(shot).value(s("capture_time")).toString(), *shot.captureTime);

    // The offline queue is a JSON array of these records.
    const QByteArray queue = "[" + encodeJsonRecord(shot) + "," + encodeJsonRecord(shot) + "]";
    const auto decoded = record_detail::Decode<QList<ScreenshotUploadRequest>>::from(
        QJsonDocument::fromJson(queue).toVariant(), QString());
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded[1].image, shot.image);
    EXPECT_EQ(decoded[1].captureTime, shot.captureTime);
    EXPECT_EQ(decoded[1].activityLevel, 73);

    runDecodeCases<ScreenshotUploadResponse>({
        {"full", R"({"screenshot_id": 5, "url": "/x"})",
         [](const ScreenshotUploadResponse &r) { EXPECT_EQ(r.screenshotId, 5); }},
        {"missing", "{}", {}},
    });
}

TEST(ConfigResponse, Decode)
{
    const QByteArray required =
        R"("screenshot_interval_seconds": 300, "activity_sync_interval_seconds": 60,
        "idle_threshold_seconds": 120, "screenshot_quality": 70, "blur_screenshots": false)";
    runDecodeCases<ConfigResponse>({
        {"full", "{" + required + R"(, "ai_captions": true, "theme": "x"})",
         [](const ConfigResponse &r) {
             EXPECT_EQ(r.aiCaptions, true);
             EXPECT_EQ(r.screenshotIntervalSeconds, 300);
         }},
        {"minimal", "{" + required + "}",
         [](const ConfigResponse &r) { EXPECT_FALSE(r.aiCaptions); }},
        {"captions null", "{" + required + R"(, "ai_captions": null})",
         [](const ConfigResponse &r) { EXPECT_FALSE(r.aiCaptions); }},
        {"quality with fraction",
         R"({"screenshot_interval_seconds": 300, "activity_sync_interval_seconds": 60,
             "idle_threshold_seconds": 120, "screenshot_quality": 50.5, "blur_screenshots": false})",
         {}},
        {"blur as number",
         R"({"screenshot_interval_seconds": 300, "activity_sync_interval_seconds": 60,
             "idle_threshold_seconds": 120, "screenshot_quality": 50, "blur_screenshots": 1})",
         {}},
        {"interval missing",
         R"({"activity_sync_interval_seconds": 60, "idle_threshold_seconds": 120,
             "screenshot_quality": 50, "blur_screenshots": false, "ai_captions": true})",
         {}},
    });
}
