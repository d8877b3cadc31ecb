#include "api/SessionRecords.h"

#include "api/CanonicalText.h"

SessionStartRequest SessionStartRequest::decode(const RecordReader &r)
{
    return {r.optional<qint64>(u"project_id"), r.optional<qint64>(u"task_id"),
            r.required<QString>(u"source"), r.required<QString>(u"notes")};
}

void SessionStartRequest::encode(RecordWriter &w) const
{
    w.setIfPresent(u"project_id", projectId);
    w.setIfPresent(u"task_id", taskId);
    w.set(u"source", source);
    w.set(u"notes", notes);
}

SessionStartResponse SessionStartResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"session_id"), r.required<QString>(u"state"),
            r.required<QString>(u"start_time")};
}

void SessionStartResponse::encode(RecordWriter &w) const
{
    w.set(u"session_id", sessionId);
    w.set(u"state", state);
    w.set(u"start_time", startTime);
}

ActiveSession ActiveSession::decode(const RecordReader &r)
{
    ActiveSession s;
    s.sessionId = r.required<qint64>(u"session_id");
    s.state = r.required<QString>(u"state");
    s.projectId = r.optional<qint64>(u"project_id");
    s.projectName = r.optional<QString>(u"project_name");
    s.taskId = r.optional<qint64>(u"task_id");
    s.taskName = r.optional<QString>(u"task_name");
    s.startTime = r.required<QString>(u"start_time");
    s.pauseTime = r.optional<QString>(u"pause_time");
    s.totalPausedSeconds = r.required<qint64>(u"total_paused_seconds");
    return s;
}

void ActiveSession::encode(RecordWriter &w) const
{
    w.set(u"session_id", sessionId);
    w.set(u"state", state);
    w.setIfPresent(u"project_id", projectId);
    w.setIfPresent(u"project_name", projectName);
    w.setIfPresent(u"task_id", taskId);
    w.setIfPresent(u"task_name", taskName);
    w.set(u"start_time", startTime);
    w.setIfPresent(u"pause_time", pauseTime);
    w.set(u"total_paused_seconds", totalPausedSeconds);
}

bool ActiveSession::operator==(const ActiveSession &other) const
{
    return sessionId == other.sessionId && canonicallyEqual(state, other.state) &&
           projectId == other.projectId && canonicallyEqual(projectName, other.projectName) &&
           taskId == other.taskId && canonicallyEqual(taskName, other.taskName) &&
           canonicallyEqual(startTime, other.startTime) &&
           canonicallyEqual(pauseTime, other.pauseTime) &&
           totalPausedSeconds == other.totalPausedSeconds;
}

ActiveSessionResponse ActiveSessionResponse::decode(const RecordReader &r)
{
    return {r.optional<ActiveSession>(u"session")};
}

void ActiveSessionResponse::encode(RecordWriter &w) const
{
    w.setIfPresent(u"session", session);
}

SessionStopRequest SessionStopRequest::decode(const RecordReader &r)
{
    return {r.optional<qint64>(u"session_id"), r.optional<QString>(u"notes")};
}

void SessionStopRequest::encode(RecordWriter &w) const
{
    w.setIfPresent(u"session_id", sessionId);
    w.setIfPresent(u"notes", notes);
}

SessionStopResponse SessionStopResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"session_id"), r.required<QString>(u"state"),
            r.required<double>(u"duration"), r.optional<qint64>(u"timesheet_id")};
}

void SessionStopResponse::encode(RecordWriter &w) const
{
    w.set(u"session_id", sessionId);
    w.set(u"state", state);
    w.set(u"duration", duration);
    w.setIfPresent(u"timesheet_id", timesheetId);
}

SessionPauseRequest SessionPauseRequest::decode(const RecordReader &r)
{
    return {r.optional<qint64>(u"session_id"), r.required<QString>(u"action")};
}

void SessionPauseRequest::encode(RecordWriter &w) const
{
    w.setIfPresent(u"session_id", sessionId);
    w.set(u"action", action);
}

SessionPauseResponse SessionPauseResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"session_id"), r.required<QString>(u"state")};
}

void SessionPauseResponse::encode(RecordWriter &w) const
{
    w.set(u"session_id", sessionId);
    w.set(u"state", state);
}
