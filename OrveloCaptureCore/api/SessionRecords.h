#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QString>

// The work-timer session calls under /api/v1/orvelo_capture/session/. Session times
// stay the texts the server sent ("yyyy-MM-dd HH:mm:ss" in UTC, or an internet
// date-time); readers parse them.

// POST session/start. The application sends source "native_app" and empty notes.
struct SessionStartRequest
{
    std::optional<qint64> projectId;
    std::optional<qint64> taskId;
    QString source;
    QString notes;

    static SessionStartRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct SessionStartResponse
{
    qint64 sessionId = 0;
    QString state;
    QString startTime;

    static SessionStartResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// The session the server counts as running for the signed-in user.
struct ActiveSession
{
    qint64 sessionId = 0;
    QString state; // "paused", or anything else for running
    std::optional<qint64> projectId;
    std::optional<QString> projectName;
    std::optional<qint64> taskId;
    std::optional<QString> taskName;
    QString startTime;
    std::optional<QString> pauseTime;
    qint64 totalPausedSeconds = 0;

    bool isPaused() const { return state == QStringLiteral("paused"); }

    static ActiveSession decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const ActiveSession &other) const;
};

// GET session/active; no session means no timer runs.
struct ActiveSessionResponse
{
    std::optional<ActiveSession> session;

    static ActiveSessionResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// POST session/stop. The application sends the session id alone.
struct SessionStopRequest
{
    std::optional<qint64> sessionId;
    std::optional<QString> notes;

    static SessionStopRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct SessionStopResponse
{
    qint64 sessionId = 0;
    QString state;
    double duration = 0; // hours
    std::optional<qint64> timesheetId;

    static SessionStopResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// POST session/pause with action "pause" or "resume".
struct SessionPauseRequest
{
    std::optional<qint64> sessionId;
    QString action;

    static SessionPauseRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct SessionPauseResponse
{
    qint64 sessionId = 0;
    QString state;

    static SessionPauseResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
