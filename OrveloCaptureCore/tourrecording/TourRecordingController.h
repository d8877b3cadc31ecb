#pragma once

#include "tourrecording/NativeTourStep.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class AuthGate;
class Clock;
class DistributedNotificationCenter;
class PermissionProbe;
class ToastPanel;
class TourRecordingBarPanel;
class TourStepRecorder;

// Runs the one SOP recording the desktop shares with the browser extension. The
// extension owns the session: this asks it, through its host process, to start, stop,
// pause or discard, and follows what the host announces. While a session runs it
// drives the desktop step recorder, hands every step to the host through the spool
// folder, and shows the floating bar and short toasts.
//
// One per process, created by the application. GUI thread only.
class TourRecordingController : public QObject
{
    Q_OBJECT
public:
    static inline const QString tourStart = QStringLiteral("tourStart");
    static inline const QString tourStop = QStringLiteral("tourStop");
    static inline const QString tourTogglePause = QStringLiteral("tourTogglePause");
    static inline const QString tourCancel = QStringLiteral("tourCancel");
    static inline const QString tourStepCaptured = QStringLiteral("tourStepCaptured");
    static inline const QString tourRecordingStarted = QStringLiteral("tourRecordingStarted");
    static inline const QString tourRecordingStopped = QStringLiteral("tourRecordingStopped");
    static inline const QString tourRecordingCancelled = QStringLiteral("tourRecordingCancelled");
    static inline const QString tourPauseState = QStringLiteral("tourPauseState");
    static inline const QString tourBrowserContext = QStringLiteral("tourBrowserContext");

    static constexpr int startAttempts = 18;
    static constexpr std::chrono::seconds startInterval{3};
    static constexpr std::chrono::seconds spoolCleanupDelay{5};
    // How long the extension may be gone during a session before it ends here.
    static constexpr std::chrono::seconds hostGoneLimit{15};

    struct Dependencies
    {
        TourStepRecorder *recorder = nullptr;
        // Null: nothing is sent and nothing heard (no bus).
        DistributedNotificationCenter *distributed = nullptr;
        AuthGate *gate = nullptr;
        PermissionProbe *permissions = nullptr;
        Clock *clock = nullptr;
        // Whether the browser extension is connected; empty until the extension
        // monitor exists, which counts as not connected for a start request and never
        // ends a running session.
        std::function<bool()> extensionConnected;
        // Asks the user (the application's alerts); true when `accept` was chosen.
        std::function<bool(const QString &title, const QString &text, const QString &accept,
                           const QString &cancel)>
            confirm;
        // Where step files go; empty: spoolDirectory().
        QString spoolDirectory;
    };

    explicit TourRecordingController(Dependencies dependencies, QObject *parent = nullptr);
    ~TourRecordingController() override;

    // "$XDG_DATA_HOME/OrveloCapture/outgoing-steps": one JSON file per desktop step,
    // read and removed by the host.
    static QString spoolDirectory();

    // The toast of the first step of a session that could not be written to the spool.
    static QString stepNotSavedText(qint64 sequence);

    // The user's "Record SOP".
    void requestStart();
    // Posts "com.orvelo.capture.<verb>" to the host, without user info.
    void postToHost(const QString &verb);

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    bool isStarting() const { return m_isStarting; }
    const QString &sessionId() const { return m_sessionId; }

    TourRecordingBarPanel &bar() const { return *m_bar; }
    ToastPanel &toasts() const { return *m_toast; }

Q_SIGNALS:
    // Any of the three flags changed.
    void stateChanged();

private:
    void observeHostNotifications();
    void handleStart(const QString &sessionId, const std::optional<QString> &odooTabUrl);
    void handleStop();
    void handleCancel();
    void handlePauseState(bool paused);
    void forward(const NativeTourStep &step);
    void finishSession();
    void presentPermissionAlert(const QStringList &missing);
    void setFlags(bool recording, bool paused, bool starting);
    void showToast(const QString &text, double seconds);

    QCoro::Task<> runStartRequests(std::stop_token stop);
    QCoro::Task<> removeSpoolLater(std::stop_token stop);
    QCoro::Task<> watchExtension(std::stop_token stop);
    void cancelStartRequests();

    Dependencies m_deps;
    std::unique_ptr<TourRecordingBarPanel> m_bar;
    std::unique_ptr<ToastPanel> m_toast;
    bool m_isRecording = false;
    bool m_isPaused = false;
    bool m_isStarting = false;
    QString m_sessionId;
    // A step of this session could not be spooled and the user was told.
    bool m_toldSpoolFailure = false;
    std::stop_source m_armTask{std::nostopstate};
    std::stop_source m_spoolCleanupTask{std::nostopstate};
    std::stop_source m_extensionWatch{std::nostopstate};
};
