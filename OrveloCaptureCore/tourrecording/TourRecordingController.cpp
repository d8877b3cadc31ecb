#include "tourrecording/TourRecordingController.h"

#include "account/AuthGate.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/RecordCodec.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PermissionProbe.h"
#include "shell/PermissionChecker.h"
#include "tourrecording/TourRecordingBar.h"
#include "tourrecording/TourStepRecorder.h"
#include "tours/ShotId.h"
#include "ui/LinuxWording.h"
#include "ui/ToastPanel.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMetaType>
#include <QPointer>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcTourRecording, "com.orvelo.capture.TourRecordingController")

namespace {

constexpr auto textOf = &DistributedNotificationCenter::stringValue;

const QString alreadyRecordingText = QStringLiteral("An SOP recording is already in progress.");
const QString alreadyStartingText = QStringLiteral("SOP recording is already starting…");
const QString notConnectedText =
    QStringLiteral("Chrome extension isn't connected — open Chrome, then try again.");
const QString startingText = QStringLiteral("Starting SOP recording…");
const QString wakingText =
    QStringLiteral("Waking the Chrome extension… (this can take a moment if it's been idle)");
const QString unreachableText = QStringLiteral(
    "Couldn't reach the Orvelo Chrome extension. Open Chrome and click the extension icon, then try again.");
const QString startedText = QStringLiteral("SOP recording started — capturing your steps.");
const QString hostGoneText =
    QStringLiteral("SOP recording ended — the browser extension is no longer connected.");

const QString accessibilityName = QStringLiteral("Accessibility");
const QString screenRecordingName = QStringLiteral("Screen Recording");

} // namespace

TourRecordingController::TourRecordingController(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_bar(std::make_unique<TourRecordingBarPanel>()),
      m_toast(std::make_unique<ToastPanel>(m_deps.clock))
{
    Q_ASSERT(m_deps.recorder && m_deps.gate && m_deps.clock && m_deps.confirm);
    if (m_deps.spoolDirectory.isEmpty())
        m_deps.spoolDirectory = spoolDirectory();
    observeHostNotifications();
}

TourRecordingController::~TourRecordingController()
{
    cancelStartRequests();
    if (m_spoolCleanupTask.stop_possible())
        m_spoolCleanupTask.request_stop();
    if (m_extensionWatch.stop_possible())
        m_extensionWatch.request_stop();
}

QString TourRecordingController::spoolDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/OrveloCapture/outgoing-steps");
}

void TourRecordingController::postToHost(const QString &verb)
{
    if (m_deps.distributed)
        m_deps.distributed->post(DistributedNotificationCenter::namePrefix + verb);
}

void TourRecordingController::setFlags(bool recording, bool paused, bool starting)
{
    if (m_isRecording == recording && m_isPaused == paused && m_isStarting == starting)
        return;
    m_isRecording = recording;
    m_isPaused = recording && paused;
    m_isStarting = starting;
    Q_EMIT stateChanged();
}

QString TourRecordingController::stepNotSavedText(qint64 sequence)
{
    return QStringLiteral("Step %1 could not be saved and will be missing from this SOP.")
        .arg(sequence);
}

void TourRecordingController::showToast(const QString &text, double seconds)
{
    m_toast->show(text, seconds);
}

void TourRecordingController::observeHostNotifications()
{
    DistributedNotificationCenter *bus = m_deps.distributed;
    if (!bus)
        return;
    const QString &prefix = DistributedNotificationCenter::namePrefix;
    bus->observe(prefix + tourRecordingStarted, this, [this](const QVariantMap &userInfo) {
        handleStart(textOf(userInfo, QStringLiteral("session_id")).value_or(QString()),
                    textOf(userInfo, QStringLiteral("odoo_tab_url")));
    });
    bus->observe(prefix + tourRecordingStopped, this, [this](const QVariantMap &) { handleStop(); });
    bus->observe(prefix + tourRecordingCancelled, this, [this](const QVariantMap &) { handleCancel(); });
    bus->observe(prefix + tourPauseState, this, [this](const QVariantMap &userInfo) {
        const QVariant paused = userInfo.value(QStringLiteral("paused"));
        handlePauseState(paused.typeId() == QMetaType::Bool && paused.toBool());
    });
    bus->observe(prefix + tourBrowserContext, this, [this](const QVariantMap &userInfo) {
        m_deps.recorder->updateBrowserContext(textOf(userInfo, QStringLiteral("url")));
    });
}

void TourRecordingController::requestStart()
{
    if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::general))
        return;
    if (m_isStarting || m_isRecording) {
        showToast(m_isRecording ? alreadyRecordingText : alreadyStartingText, 4);
        return;
    }
    QStringList missing;
    if (m_deps.permissions) {
        if (!m_deps.permissions->isGranted(PermissionProbe::Permission::Accessibility))
            missing.append(accessibilityName);
        if (!m_deps.permissions->isGranted(PermissionProbe::Permission::ScreenRecording))
            missing.append(screenRecordingName);
    }
    if (!missing.isEmpty()) {
        presentPermissionAlert(missing);
        return;
    }
    if (!m_deps.extensionConnected || !m_deps.extensionConnected()) {
        showToast(notConnectedText, 4);
        return;
    }
    setFlags(false, false, true);
    showToast(startingText, 6);
    cancelStartRequests();
    m_armTask = std::stop_source();
    runStartRequests(m_armTask.get_token());
}

void TourRecordingController::cancelStartRequests()
{
    if (m_armTask.stop_possible())
        m_armTask.request_stop();
    m_armTask = std::stop_source(std::nostopstate);
}

QCoro::Task<> TourRecordingController::runStartRequests(std::stop_token stop)
{
    QPointer<TourRecordingController> self(this);
    Clock *clock = m_deps.clock;
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        if (!self || stop.stop_requested() || self->m_isRecording)
            co_return;
        if (attempt == 1)
            self->showToast(wakingText, 4);
        self->postToHost(tourStart);
        co_await clock->sleep(startInterval, stop);
    }
    if (!self || stop.stop_requested() || self->m_isRecording)
        co_return;
    self->setFlags(false, false, false);
    self->showToast(unreachableText, 6);
}

void TourRecordingController::handleStart(const QString &sessionId, const std::optional<QString> &odooTabUrl)
{
    cancelStartRequests();
    setFlags(m_isRecording, m_isPaused, false);
    if (m_isRecording)
        return;
    // The id names the session's spool files; one that could name a path is refused.
    if (!isValidShotId(sessionId)) {
        qCCritical(lcTourRecording) << "Refusing an SOP recording session with the id" << sessionId;
        postToHost(tourCancel);
        return;
    }
    if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::general)) {
        postToHost(tourCancel);
        return;
    }
    if (m_spoolCleanupTask.stop_possible())
        m_spoolCleanupTask.request_stop();
    QDir(m_deps.spoolDirectory).removeRecursively();
    QDir().mkpath(m_deps.spoolDirectory);

    m_sessionId = sessionId;
    m_toldSpoolFailure = false;
    setFlags(true, false, false);
    QPointer<TourRecordingController> self(this);
    m_deps.recorder->startSession(sessionId, odooTabUrl, [self](const NativeTourStep &step) {
        if (self)
            self->forward(step);
    });
    m_bar->show(
        [self] {
            if (self)
                self->postToHost(tourTogglePause);
        },
        [self] {
            if (self)
                self->postToHost(tourStop);
        },
        [self] {
            if (self)
                self->postToHost(tourCancel);
        });
    showToast(startedText, 4);
    qCInfo(lcTourRecording).noquote() << QStringLiteral("SOP recording session started: %1").arg(sessionId);

    if (m_deps.extensionConnected) {
        m_extensionWatch = std::stop_source();
        watchExtension(m_extensionWatch.get_token());
    }
}

void TourRecordingController::forward(const NativeTourStep &step)
{
    if (m_isPaused || !isValidShotId(step.sessionId))
        return;
    QByteArray json;
    try {
        json = encodeJsonRecord(step);
    } catch (const std::exception &) {
        return;
    }
    const QString path =
        m_deps.spoolDirectory + u'/' + step.sessionId + u'-' + QString::number(step.sequence) + QStringLiteral(".json");
    // Whole or not at all: the host may read the file the moment it is announced, and a
    // half-written step would be sent on as a broken one.
    try {
        writeFileAtomically(path, json);
    } catch (const std::exception &error) {
        qCCritical(lcTourRecording, "Failed to spool SOP step %lld: %s",
                   static_cast<long long>(step.sequence), error.what());
        // The recording goes on with a hole; the user hears of the first one.
        if (!m_toldSpoolFailure) {
            m_toldSpoolFailure = true;
            showToast(stepNotSavedText(step.sequence), 6);
        }
        return;
    }
    if (m_deps.distributed) {
        m_deps.distributed->post(DistributedNotificationCenter::namePrefix + tourStepCaptured,
                                 {{QStringLiteral("session_id"), step.sessionId}, {QStringLiteral("path"), path}});
    }
}

void TourRecordingController::handleStop()
{
    if (!m_isRecording)
        return;
    m_deps.recorder->stopSession();
    finishSession();
    qCInfo(lcTourRecording) << "SOP recording session stopped";
}

void TourRecordingController::handleCancel()
{
    if (!m_isRecording && !m_isStarting)
        return;
    cancelStartRequests();
    setFlags(m_isRecording, m_isPaused, false);
    m_deps.recorder->cancelSession();
    finishSession();
    qCInfo(lcTourRecording) << "SOP recording session discarded";
}

void TourRecordingController::handlePauseState(bool paused)
{
    if (!m_isRecording)
        return;
    setFlags(true, paused, m_isStarting);
    m_deps.recorder->setPaused(paused);
    m_bar->controller().setPaused(paused);
}

void TourRecordingController::finishSession()
{
    setFlags(false, false, m_isStarting);
    m_sessionId.clear();
    m_bar->hide();
    if (m_extensionWatch.stop_possible())
        m_extensionWatch.request_stop();
    if (m_spoolCleanupTask.stop_possible())
        m_spoolCleanupTask.request_stop();
    m_spoolCleanupTask = std::stop_source();
    removeSpoolLater(m_spoolCleanupTask.get_token());
}

QCoro::Task<> TourRecordingController::removeSpoolLater(std::stop_token stop)
{
    QPointer<TourRecordingController> self(this);
    const QString folder = m_deps.spoolDirectory;
    const bool elapsed = co_await m_deps.clock->sleep(spoolCleanupDelay, stop);
    if (self && elapsed && !stop.stop_requested())
        QDir(folder).removeRecursively();
}

QCoro::Task<> TourRecordingController::watchExtension(std::stop_token stop)
{
    // The host may go away without a word (browser closed, crash); without this the
    // bar's stop could never take effect.
    QPointer<TourRecordingController> self(this);
    Clock *clock = m_deps.clock;
    std::chrono::seconds gone{0};
    while (gone < hostGoneLimit) {
        if (!co_await clock->sleep(std::chrono::seconds(1), stop) || !self || stop.stop_requested())
            co_return;
        gone = self->m_deps.extensionConnected() ? std::chrono::seconds(0) : gone + std::chrono::seconds(1);
    }
    if (!self->m_isRecording)
        co_return;
    qCWarning(lcTourRecording) << "The browser extension is gone; ending the SOP recording here";
    self->m_deps.recorder->cancelSession();
    self->finishSession();
    self->showToast(hostGoneText, 6);
}

void TourRecordingController::presentPermissionAlert(const QStringList &missing)
{
    const QString text = linuxWording(QStringLiteral("Recording desktop steps requires ") +
                                      missing.join(QStringLiteral(" and ")) +
                                      QStringLiteral(" access. Grant it in System Settings, then try again."));
    const bool open = m_deps.confirm(QStringLiteral("Permission needed to record an SOP"), text,
                                     linuxWording(QStringLiteral("Open System Settings")), QStringLiteral("Cancel"));
    if (!open || !m_deps.permissions)
        return;
    PermissionChecker checker(*m_deps.permissions);
    if (missing.contains(accessibilityName))
        checker.requestAccessibility();
    if (missing.contains(screenRecordingName))
        checker.requestScreenRecording();
}
