#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AuthGate;
class ComposerModel;
class DistributedNotificationCenter;
class NotificationCenter;
class SettingsStore;
class SpeechTranscriptionService;
class TourActions;
class TourLocalStore;

// The recording actions the recording shortcuts reach. An empty action leaves its
// shortcut unobserved, so the shortcut is not taken from other applications.
struct RecordingHotkeyActions
{
    std::function<QCoro::Task<>()> startFullDisplayRecording;
    std::function<QCoro::Task<>()> startRegionRecording;
    std::function<QCoro::Task<>()> pickAndRecordApplication;
    std::function<QCoro::Task<>()> stopRecording;
    std::function<void()> toggleDesktopIcons;
};

// Observes the recording shortcuts' requests on `notifications` for as long as
// `context` lives. Every action but stopping asks for a sign-in first, so a running
// recording can always be stopped. Install it before the shortcuts are grabbed: a
// shortcut is grabbed only when something observes its request.
void installRecordingHotkeyBridge(NotificationCenter &notifications, AuthGate &gate,
                                  RecordingHotkeyActions actions, QObject *context);

// The GUI end of the notifications between this process and the browser extension's
// host: the connection query, SOPs handed over as payloads or push folders, composer
// focus and state, and dictation. Observes from construction for the life of the
// object; what it posts back carries no secret. GUI thread only.
class CrossProcessBridges : public QObject
{
    Q_OBJECT
public:
    static inline const QString requestCredentials = QStringLiteral("com.orvelo.capture.requestCredentials");
    static inline const QString credentialsResponse = QStringLiteral("com.orvelo.capture.credentialsResponse");
    static inline const QString tourExportReady = QStringLiteral("com.orvelo.capture.tourExportReady");
    static inline const QString tourPushReady = QStringLiteral("com.orvelo.capture.tourPushReady");
    static inline const QString tourSaved = QStringLiteral("com.orvelo.capture.tourSaved");
    static inline const QString focusComposer = QStringLiteral("com.orvelo.capture.focusComposer");
    static inline const QString queryComposerState = QStringLiteral("com.orvelo.capture.queryComposerState");
    static inline const QString composerStateResponse =
        QStringLiteral("com.orvelo.capture.composerStateResponse");
    static inline const QString startDictation = QStringLiteral("com.orvelo.capture.startDictation");
    static inline const QString stopDictation = QStringLiteral("com.orvelo.capture.stopDictation");
    static inline const QString openDictationSettings =
        QStringLiteral("com.orvelo.capture.openDictationSettings");
    static inline const QString dictationStarted = QStringLiteral("com.orvelo.capture.dictationStarted");
    static inline const QString dictationResult = QStringLiteral("com.orvelo.capture.dictationResult");
    static inline const QString dictationLevel = QStringLiteral("com.orvelo.capture.dictationLevel");
    static inline const QString dictationError = QStringLiteral("com.orvelo.capture.dictationError");

    struct Dependencies
    {
        DistributedNotificationCenter *distributed = nullptr;
        SettingsStore *settings = nullptr;
        AuthGate *gate = nullptr;
        TourActions *tours = nullptr;
        ComposerModel *composer = nullptr;
        // Brings up the main window on its SOP section.
        std::function<void()> showSOPSection;
        // The one speech service, made on first use; null when this build has none.
        std::function<SpeechTranscriptionService *()> speechService;
        // Opens the desktop's keyboard settings; false when it has none.
        std::function<bool()> openKeyboardSettings;
    };

    explicit CrossProcessBridges(Dependencies dependencies, QObject *parent = nullptr);
    ~CrossProcessBridges() override;

    // The answer to the host's connection query: "connected" "true" with the server,
    // database and user name once someone is signed in, else "connected" "false" alone.
    // Never the key: the host reads it from the shared keyring itself.
    static QVariantMap buildCredentialsUserInfo(const SettingsStore &settings);

    QCoro::Task<> openTourComposerFromExport(QByteArray payloadJson);
    QCoro::Task<> openTourComposerFromPushDir(QString path);
    QCoro::Task<> focusTourComposer(std::optional<qint64> tourId);
    void handleStartDictation(const QString &lang);

private:
    void post(const QString &name, const QVariantMap &userInfo = {});
    // Packs a tour the host handed over into its own SOP file and opens it; false when
    // the library folder could take no file.
    QCoro::Task<bool> takeOver(std::shared_ptr<TourLocalStore> tour, const char *caller);
    // The composer's save callback for a tour the host handed over: tells the host.
    std::function<void(qint64, const QString &)> tourSavedPoster();

    Dependencies m_deps;
};
