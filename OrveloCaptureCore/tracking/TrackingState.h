#pragma once

#include "api/ProjectRecords.h"
#include "api/SessionRecords.h"

#include <exception>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class Clock;
class DistributedNotificationCenter;
class OdooAPIClient;

// The one model of the user's work timer. The timer lives on the server, where the
// browser extension and other clients may change it too; this mirrors the server's
// active session, offers start, pause/resume and stop, and tells the other process of
// the application each time this one changed the timer. Operations never throw: a
// failure leaves its text in errorMessage() and an error log line.
//
// Change signals fire only when a value differs (projectsChanged on every load).
// Main thread only.
class TrackingState : public QObject
{
    Q_OBJECT
public:
    static inline const QString timerChangedByApp =
        QStringLiteral("com.orvelo.capture.timerChangedByApp");
    static inline const QString timerChangedByExtension =
        QStringLiteral("com.orvelo.capture.timerChangedByExtension");

    // Without `distributed` the timer changes are not announced to the other process.
    TrackingState(std::unique_ptr<OdooAPIClient> api, Clock &clock,
                  DistributedNotificationCenter *distributed, QObject *parent = nullptr);
    ~TrackingState() override;

    // The client of every call here; the shell's reconcile loop uses it too.
    OdooAPIClient &api() const { return *m_api; }

    bool isTracking() const { return m_isTracking; }
    bool isPaused() const { return m_isPaused; }
    std::optional<qint64> sessionId() const { return m_sessionId; }
    std::optional<qint64> projectId() const { return m_projectId; }
    std::optional<qint64> taskId() const { return m_taskId; }
    QString projectName() const { return m_projectName; }
    QString taskName() const { return m_taskName; }
    std::optional<QDateTime> startTime() const { return m_startTime; }
    // The session was started by this instance through startTracking().
    bool startedHere() const { return m_startedHere; }
    std::optional<QDateTime> pausedAt() const { return m_pausedAt; }
    double accumulatedPause() const { return m_accumulatedPause; }
    const QList<Project> &projects() const { return m_projects; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Start, stop and pause/resume calls waiting for the server. While one waits, the
    // others return at once without a request and the panels disable their buttons.
    int opsInFlight() const { return m_opsInFlight; }
    // Rises by one when such a call begins and again when it ends.
    int opSeq() const { return m_opSeq; }

    // Seconds worked: from the start to now (or to the pause), less the paused time;
    // 0 without a start or before it.
    double elapsedTime() const;
    // "HH:MM:SS" of elapsedTime(); hours do not wrap.
    QString elapsedFormatted() const;
    static QString formatElapsed(qint64 seconds);

    // Fetches the active session and applies it; true when applied. Not forced, it
    // sends nothing while an operation waits and drops an answer that arrives after
    // one began or ended.
    QCoro::Task<bool> reconcileWithServer(bool force);
    void apply(const std::optional<ActiveSession> &session);
    QCoro::Task<> startTracking(std::optional<qint64> projectId, std::optional<qint64> taskId,
                                QString projectName, QString taskName);
    QCoro::Task<> stopTracking();
    QCoro::Task<> togglePause();
    QCoro::Task<> loadProjects();

    // "yyyy-MM-dd HH:mm:ss" read as UTC, else a strict internet date-time.
    static std::optional<QDateTime> parseServerDate(const QString &text);

Q_SIGNALS:
    void isTrackingChanged(bool tracking);
    void isPausedChanged(bool paused);
    void sessionIdChanged();
    void startedHereChanged(bool startedHere);
    void namesChanged();
    void projectsChanged();
    void errorMessageChanged();
    void opsInFlightChanged(int count);

private:
    void resetState();
    // The bracket around start, stop and pause/resume: a non-forced reconcile that
    // sees opSeq move drops its answer.
    void beginOperation();
    void endOperation();
    void setTracking(bool tracking);
    void setPaused(bool paused);
    void setSessionId(std::optional<qint64> id);
    void setStartedHere(bool startedHere);
    void setNames(const QString &projectName, const QString &taskName);
    void setErrorMessage(const std::optional<QString> &message);
    // errorMessage and the error log line "<operation> failed: <description>".
    void failed(const char *operation, const std::exception_ptr &error);
    void postTimerChanged();

    std::unique_ptr<OdooAPIClient> m_api;
    Clock &m_clock;
    DistributedNotificationCenter *m_distributed;
    bool m_isTracking = false;
    bool m_isPaused = false;
    std::optional<qint64> m_sessionId;
    std::optional<qint64> m_projectId;
    std::optional<qint64> m_taskId;
    QString m_projectName;
    QString m_taskName;
    std::optional<QDateTime> m_startTime;
    bool m_startedHere = false;
    int m_opsInFlight = 0;
    int m_opSeq = 0;
    std::optional<QDateTime> m_pausedAt;
    double m_accumulatedPause = 0;
    QList<Project> m_projects;
    std::optional<QString> m_errorMessage;
};
