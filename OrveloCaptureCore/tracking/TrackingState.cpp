#include "tracking/TrackingState.h"

#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "platform/DistributedNotificationCenter.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcTracking, "com.orvelo.capture.Tracking")

namespace {

const QString activePath = QStringLiteral("/api/v1/orvelo_capture/session/active");
const QString startPath = QStringLiteral("/api/v1/orvelo_capture/session/start");
const QString stopPath = QStringLiteral("/api/v1/orvelo_capture/session/stop");
const QString pausePath = QStringLiteral("/api/v1/orvelo_capture/session/pause");
const QString projectsPath = QStringLiteral("/api/v1/orvelo_capture/projects");
const QString nativeAppSource = QStringLiteral("native_app");
const QString pauseAction = QStringLiteral("pause");
const QString resumeAction = QStringLiteral("resume");
const QByteArray get = QByteArrayLiteral("GET");
const QByteArray post = QByteArrayLiteral("POST");

// Exactly "yyyy-MM-dd HH:mm:ss" with ASCII digits: Qt's own format parser accepts
// single digits and stray spaces, which the server never sends.
std::optional<QDateTime> parsePlainUtc(QStringView text)
{
    static constexpr char16_t shape[] = u"0000-00-00 00:00:00";
    if (text.size() != qsizetype(std::size(shape) - 1))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool digitWanted = shape[i] == u'0';
        if (digitWanted ? (c < u'0' || c > u'9') : c != shape[i])
            return std::nullopt;
    }
    const auto number = [&](qsizetype from, qsizetype length) {
        return text.mid(from, length).toInt();
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

TrackingState::TrackingState(std::unique_ptr<OdooAPIClient> api, Clock &clock,
                             DistributedNotificationCenter *distributed, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_clock(clock), m_distributed(distributed)
{
}

TrackingState::~TrackingState() = default;

double TrackingState::elapsedTime() const
{
    if (!m_startTime)
        return 0;
    const QDateTime end = m_pausedAt.value_or(m_clock.now());
    const double seconds = double(m_startTime->msecsTo(end)) / 1000.0 - m_accumulatedPause;
    return std::max(0.0, seconds);
}

QString TrackingState::elapsedFormatted() const
{
    return formatElapsed(qint64(elapsedTime()));
}

QString TrackingState::formatElapsed(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const QChar zero(u'0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds % 3600 / 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

std::optional<QDateTime> TrackingState::parseServerDate(const QString &text)
{
    if (auto plain = parsePlainUtc(text))
        return plain;
    return parseInternetDateTime(text);
}

QCoro::Task<bool> TrackingState::reconcileWithServer(bool force)
{
    if (!force && m_opsInFlight > 0)
        co_return false;
    if (!m_api->isConfigured())
        co_return false;
    QPointer<TrackingState> self(this);
    const int seq = m_opSeq;

    std::optional<ActiveSessionResponse> answer;
    try {
        answer = co_await m_api->request<ActiveSessionResponse>(activePath, get);
    } catch (...) {
        // A failed look at the server changes nothing; the next pass tries again.
    }
    if (!self || !answer)
        co_return false;
    if (!force && m_opSeq != seq)
        co_return false;
    apply(answer->session);
    co_return true;
}

void TrackingState::apply(const std::optional<ActiveSession> &session)
{
    if (!session) {
        if (m_isTracking)
            resetState();
        return;
    }
    const bool paused = session->isPaused();
    // Names, start and paused seconds are refreshed only when the session or its
    // pause state changes.
    if (m_isTracking && m_sessionId == session->sessionId && m_isPaused == paused)
        return;
    if (m_sessionId != session->sessionId)
        setStartedHere(false);

    const QDateTime now = m_clock.now();
    setSessionId(session->sessionId);
    m_projectId = session->projectId;
    m_taskId = session->taskId;
    m_startTime = parseServerDate(session->startTime).value_or(now);
    m_accumulatedPause = double(session->totalPausedSeconds);
    if (paused) {
        const std::optional<QDateTime> since =
            session->pauseTime ? parseServerDate(*session->pauseTime) : std::nullopt;
        m_pausedAt = since.value_or(now);
    } else {
        m_pausedAt.reset();
    }
    setNames(session->projectName.value_or(QString()), session->taskName.value_or(QString()));
    setPaused(paused);
    setTracking(true);
    setErrorMessage(std::nullopt);
    qCInfo(lcTracking, "Picked up session %lld (%s) from the server", session->sessionId,
           qUtf8Printable(session->state));
}

QCoro::Task<> TrackingState::startTracking(std::optional<qint64> projectId,
                                           std::optional<qint64> taskId, QString projectName,
                                           QString taskName)
{
    // A second press while a call waits would open a session the server keeps but
    // this model never shows.
    if (m_opsInFlight > 0)
        co_return;
    QPointer<TrackingState> self(this);
    beginOperation();

    const SessionStartRequest body{projectId, taskId, nativeAppSource, QString()};
    std::optional<SessionStartResponse> answer;
    std::exception_ptr error;
    try {
        answer = co_await m_api->request<SessionStartResponse>(startPath, post, body);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (answer) {
        setSessionId(answer->sessionId);
        m_projectId = projectId;
        m_taskId = taskId;
        setNames(projectName, taskName);
        m_startTime = parseServerDate(answer->startTime).value_or(m_clock.now());
        m_pausedAt.reset();
        m_accumulatedPause = 0;
        setStartedHere(true);
        setPaused(false);
        setTracking(true);
        setErrorMessage(std::nullopt);
        postTimerChanged();
        qCInfo(lcTracking, "Started session %lld", answer->sessionId);
    } else {
        failed("Start", error);
    }
    endOperation();
}

QCoro::Task<> TrackingState::stopTracking()
{
    if (m_opsInFlight > 0)
        co_return;
    QPointer<TrackingState> self(this);
    beginOperation();
    const std::optional<qint64> noted = m_sessionId;

    const SessionStopRequest body{noted, std::nullopt};
    std::optional<SessionStopResponse> answer;
    std::exception_ptr error;
    try {
        answer = co_await m_api->request<SessionStopResponse>(stopPath, post, body);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (answer) {
        qCInfo(lcTracking, "Stopped session %lld, duration: %fh", answer->sessionId,
               answer->duration);
        resetState();
        postTimerChanged();
        endOperation();
        co_return;
    }

    // The stop may have reached the server although its answer did not come back:
    // what the server now shows decides whether the timer still runs.
    std::optional<ActiveSessionResponse> active;
    try {
        active = co_await m_api->request<ActiveSessionResponse>(activePath, get);
    } catch (...) {
    }
    if (!self)
        co_return;
    const bool stillRuns =
        active && (active->session ? noted == active->session->sessionId : !noted.has_value());
    if (!active || stillRuns) {
        failed("Stop", error);
    } else {
        resetState();
        apply(active->session);
    }
    endOperation();
}

QCoro::Task<> TrackingState::togglePause()
{
    if (m_opsInFlight > 0)
        co_return;
    QPointer<TrackingState> self(this);
    beginOperation();
    const bool wasPaused = m_isPaused;
    const std::optional<qint64> noted = m_sessionId;

    const SessionPauseRequest body{noted, wasPaused ? resumeAction : pauseAction};
    bool succeeded = false;
    std::exception_ptr error;
    try {
        co_await m_api->request<SessionPauseResponse>(pausePath, post, body);
        succeeded = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (succeeded) {
        // What was asked for, and only on the session it was asked for: a session
        // adopted or ended meanwhile is not paused or resumed by this answer.
        if (m_isTracking && m_sessionId == noted) {
            const QDateTime now = m_clock.now();
            if (wasPaused && m_isPaused) {
                if (m_pausedAt)
                    m_accumulatedPause += double(m_pausedAt->msecsTo(now)) / 1000.0;
                m_pausedAt.reset();
                setPaused(false);
            } else if (!wasPaused && !m_isPaused) {
                m_pausedAt = now;
                setPaused(true);
            }
        }
        setErrorMessage(std::nullopt);
        postTimerChanged();
    } else {
        const bool adopted = co_await reconcileWithServer(true);
        if (!self)
            co_return;
        if (!adopted)
            failed("Pause/resume", error);
    }
    endOperation();
}

QCoro::Task<> TrackingState::loadProjects()
{
    QPointer<TrackingState> self(this);
    std::optional<ProjectsResponse> answer;
    std::exception_ptr error;
    try {
        answer = co_await m_api->request<ProjectsResponse>(projectsPath, get);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!answer) {
        failed("Load projects", error);
        co_return;
    }
    m_projects = std::move(answer->projects);
    Q_EMIT projectsChanged();
    setErrorMessage(std::nullopt);
}

void TrackingState::resetState()
{
    setPaused(false);
    setSessionId(std::nullopt);
    m_projectId.reset();
    m_taskId.reset();
    setNames(QString(), QString());
    m_startTime.reset();
    setStartedHere(false);
    m_pausedAt.reset();
    m_accumulatedPause = 0;
    setErrorMessage(std::nullopt);
    // Last, so that whoever follows isTracking sees the whole idle state.
    setTracking(false);
}

void TrackingState::beginOperation()
{
    ++m_opSeq;
    ++m_opsInFlight;
    Q_EMIT opsInFlightChanged(m_opsInFlight);
}

void TrackingState::endOperation()
{
    ++m_opSeq;
    --m_opsInFlight;
    Q_EMIT opsInFlightChanged(m_opsInFlight);
}

void TrackingState::setTracking(bool tracking)
{
    if (m_isTracking == tracking)
        return;
    m_isTracking = tracking;
    Q_EMIT isTrackingChanged(tracking);
}

void TrackingState::setPaused(bool paused)
{
    if (m_isPaused == paused)
        return;
    m_isPaused = paused;
    Q_EMIT isPausedChanged(paused);
}

void TrackingState::setSessionId(std::optional<qint64> id)
{
    if (m_sessionId == id)
        return;
    m_sessionId = id;
    Q_EMIT sessionIdChanged();
}

void TrackingState::setStartedHere(bool startedHere)
{
    if (m_startedHere == startedHere)
        return;
    m_startedHere = startedHere;
    Q_EMIT startedHereChanged(startedHere);
}

void TrackingState::setNames(const QString &projectName, const QString &taskName)
{
    if (m_projectName == projectName && m_taskName == taskName)
        return;
    m_projectName = projectName;
    m_taskName = taskName;
    Q_EMIT namesChanged();
}

void TrackingState::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void TrackingState::failed(const char *operation, const std::exception_ptr &error)
{
    setErrorMessage(userFacingMessage(error));
    qCCritical(lcTracking, "%s failed: %s", operation, qUtf8Printable(describeError(error)));
}

void TrackingState::postTimerChanged()
{
    if (m_distributed)
        m_distributed->post(timerChangedByApp);
}
