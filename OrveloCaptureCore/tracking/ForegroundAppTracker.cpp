#include "tracking/ForegroundAppTracker.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"

#include <QLoggingCategory>
#include <QMutexLocker>

namespace {

Q_LOGGING_CATEGORY(lcAppTracker, "com.orvelo.capture.AppTracker")

// An empty name is kept for "nothing in front yet".
QString displayName(const ActiveApplication &application)
{
    return application.name.isEmpty() ? QStringLiteral("Unknown") : application.name;
}

} // namespace

ForegroundAppTracker::ForegroundAppTracker(ActiveApplicationSource &source, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_clock(clock)
{
}

ForegroundAppTracker::~ForegroundAppTracker() = default;

void ForegroundAppTracker::start()
{
    if (m_following)
        return;
    // Follow first, then read: a switch in between arrives through the event loop,
    // after the fields below are written.
    connect(&m_source, &ActiveApplicationSource::activated, this, &ForegroundAppTracker::handleAppSwitch);
    m_source.start();
    m_following = true;
    if (const auto application = m_source.current()) {
        const QDateTime now = m_clock.now();
        QMutexLocker lock(&m_lock);
        m_name = displayName(*application);
        m_bundleId = application->identifier;
        m_startTime = now;
    }
    qCInfo(lcAppTracker) << "Foreground app tracker started";
}

void ForegroundAppTracker::stop()
{
    if (m_following) {
        disconnect(&m_source, &ActiveApplicationSource::activated, this, &ForegroundAppTracker::handleAppSwitch);
        m_source.stop();
        m_following = false;
    }
    finalizeCurrentEntry();
    qCInfo(lcAppTracker) << "Foreground app tracker stopped";
}

QString ForegroundAppTracker::currentAppName() const
{
    QMutexLocker lock(&m_lock);
    return m_name;
}

QString ForegroundAppTracker::currentBundleId() const
{
    QMutexLocker lock(&m_lock);
    return m_bundleId;
}

std::optional<QDateTime> ForegroundAppTracker::currentAppStartTime() const
{
    QMutexLocker lock(&m_lock);
    return m_startTime;
}

void ForegroundAppTracker::setSpanSink(std::function<void(const ActivityEntry &)> sink)
{
    m_sink = std::move(sink);
}

void ForegroundAppTracker::recordSpansFor(std::optional<qint64> sessionId)
{
    if (sessionId == m_sessionId)
        return;
    // What was spent so far belongs to the session that is ending, if any; the time
    // before a session never counts towards it.
    finalizeCurrentEntry();
    const QDateTime now = m_clock.now();
    QMutexLocker lock(&m_lock);
    m_sessionId = sessionId;
    if (sessionId && !m_name.isEmpty())
        m_startTime = now;
}

void ForegroundAppTracker::finalizeCurrentEntry()
{
    std::optional<ActivityEntry> entry;
    {
        QMutexLocker lock(&m_lock);
        if (!m_startTime || m_name.isEmpty())
            return;
        const QDateTime now = m_clock.now();
        if (m_startTime->msecsTo(now) <= shortestSpanSeconds * 1000)
            return;
        if (m_sessionId) {
            entry = ActivityEntry{};
            entry->sessionId = *m_sessionId;
            entry->startTime = formatInternetDateTime(*m_startTime);
            entry->endTime = formatInternetDateTime(now);
            entry->activityType = QStringLiteral("app");
            entry->url = QStringLiteral(""); // an empty string, not a null one
            entry->title = m_name;
            entry->appName = m_name;
        }
        m_startTime = now;
    }
    // Outside the lock: the sink may well ask for the current name.
    if (entry && m_sink)
        m_sink(*entry);
}

void ForegroundAppTracker::handleAppSwitch(const ActiveApplication &application)
{
    {
        QMutexLocker lock(&m_lock);
        // Windows without WM_CLASS all count as one application; an empty name means
        // nothing was in front yet, so any application is a switch then.
        if (!m_name.isEmpty() && application.identifier == m_bundleId)
            return;
    }
    finalizeCurrentEntry();
    const QDateTime now = m_clock.now();
    QMutexLocker lock(&m_lock);
    m_name = displayName(application);
    m_bundleId = application.identifier;
    m_startTime = now;
}
