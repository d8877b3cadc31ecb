#pragma once

#include "api/ActivityRecords.h"
#include "platform/ActiveApplicationSource.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>

#include <functional>
#include <optional>

class Clock;

// Which application is in front, for the name in every tracking screenshot, and the
// spans of time spent in each application while a tracking session started here runs.
// Main thread, except currentAppName(), which any thread may read.
class ForegroundAppTracker : public QObject
{
    Q_OBJECT
public:
    // Spans this long or shorter leave no record.
    static constexpr qint64 shortestSpanSeconds = 2;

    ForegroundAppTracker(ActiveApplicationSource &source, Clock &clock, QObject *parent = nullptr);
    ~ForegroundAppTracker() override;

    // Takes the application in front now and follows activations.
    void start();
    // Stops following and closes the current span.
    void stop();

    // Empty before start(); "Unknown" for a window without WM_CLASS.
    QString currentAppName() const;
    QString currentBundleId() const;
    std::optional<QDateTime> currentAppStartTime() const;

    // While a session id is given, each closed span longer than shortestSpanSeconds
    // goes to `sink` as an activity of that session ("app", times in UTC, title and
    // app_name the application's name); without one, no span is recorded or kept.
    // Another id (or none) first closes the span so far under the previous id; a new
    // id then starts the current span afresh. The same id again changes nothing.
    void setSpanSink(std::function<void(const ActivityEntry &)> sink);
    void recordSpansFor(std::optional<qint64> sessionId);
    // Closes the current span now (a session ends; the process quits).
    void finalizeCurrentEntry();

private:
    void handleAppSwitch(const ActiveApplication &application);

    ActiveApplicationSource &m_source;
    Clock &m_clock;
    mutable QMutex m_lock;
    QString m_name;
    QString m_bundleId;
    std::optional<QDateTime> m_startTime;
    std::optional<qint64> m_sessionId;
    std::function<void(const ActivityEntry &)> m_sink;
    bool m_following = false;
};
