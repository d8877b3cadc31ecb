#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class ActivityMonitor;
class Clock;
class DistributedNotificationCenter;
class ExtensionPushFolders;
class FrameReader;
class FrameWriter;
class KeychainStore;
class QNetworkAccessManager;
class ScreenCaptureManager;
class OdooBusClient;
struct OdooBusEvent;
class ServerApiProxy;
class UserDefaults;

// The process a Chromium-family browser starts for the companion extension: reads
// the extension's messages from standard input one at a time and answers on the
// process's frame descriptor, relays SOP recording control and dictation between
// the extension and the GUI instance over the session bus, proxies the extension's
// server calls with the desktop's sign-in, and stores SOPs recorded in the browser
// as push folders. Announces itself every 5 seconds ("extensionActivity") so the
// GUI knows the extension is there. One per process; main thread.
class NativeMessagingHost : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds heartbeatInterval{5};
    static constexpr std::chrono::milliseconds dictationStartTimeout{600};

    struct Dependencies
    {
        DistributedNotificationCenter *distributed = nullptr;
        UserDefaults *defaults = nullptr;
        KeychainStore *keychain = nullptr;
        ScreenCaptureManager *screenCapture = nullptr;
        // Not started in a host-only process, so its level reads 0 there.
        ActivityMonitor *activity = nullptr;
        // The host's own: its cookie jar lives in memory for this process only.
        QNetworkAccessManager *network = nullptr;
        Clock *clock = nullptr;
        // The process's launch arguments (the caller's origin is among them).
        QStringList arguments;
        int inputFd = 0;
        int outputFd = 1;
        // Opens a link of the application's own scheme; default QDesktopServices.
        std::function<bool(const QUrl &)> openUrl;
        // Empty: the standard folders.
        QString incomingDirectory;
        QString spoolDirectory;
    };

    explicit NativeMessagingHost(Dependencies dependencies, QObject *parent = nullptr);
    ~NativeMessagingHost() override;

    // Set before start(): called once the host has shut down (input ended, or the
    // user signed out in the GUI), and whether this process is also the GUI.
    std::function<void()> onShutdown;
    std::function<bool()> isAlsoGUI;

    // Heartbeat, observers, read loop; a second call does nothing.
    void start();
    // Stops reading and the heartbeat and posts "inactive" (once per host, also when
    // it never started). Does not call onShutdown.
    void stop();
    bool isRunning() const { return m_running.load(); }

    // Sends one message to the extension. Any thread. A message whose frame would pass
    // the browser's 1 MiB limit is dropped with an error log naming its type; false then.
    bool sendResponse(const QJsonObject &message);

    // Handles one message's bytes; awaited by the read loop.
    QCoro::Task<> handleMessage(QByteArray bytes);

    // Writes the browsers' manifests that let them start this executable; the GUI
    // calls it at every set-up.
    static void installManifestIfNeeded(UserDefaults &defaults);

    // The extension id of the browser origin that started this process, if any.
    std::optional<QString> connectingExtensionId() const;
    bool isConnectingExtensionPaired() const;

    // A message's "channel_id" as a chat channel: a JSON number, its fraction cut off.
    static std::optional<qint64> chatChannelId(const QJsonObject &message);

private:
    using Handler = QCoro::Task<> (NativeMessagingHost::*)(QJsonObject);
    struct Route
    {
        QString type;
        Handler handler;
    };
    static const QList<Route> &routes();

    void post(const QString &verb, const QVariantMap &userInfo = {});
    void postActivity(bool alive);
    void installObservers();
    QCoro::Task<> heartbeat(std::stop_token stop);
    QCoro::Task<> handleFrame(QByteArray bytes);
    void readEnded(bool endOfInput);
    void relayStepCaptured(const QVariantMap &userInfo);
    void armDictationTimer();
    void cancelDictationTimer();
    QCoro::Task<> dictationTimeout(std::stop_token stop);

    QCoro::Task<> requestConnection(QJsonObject message);
    QCoro::Task<> requestScreenshot(QJsonObject message);
    QCoro::Task<> requestActivityLevel(QJsonObject message);
    QCoro::Task<> apiRequest(QJsonObject message);
    QCoro::Task<> trackingState(QJsonObject message);
    QCoro::Task<> browserContext(QJsonObject message);
    QCoro::Task<> startTourRecording(QJsonObject message);
    QCoro::Task<> stopTourRecording(QJsonObject message);
    QCoro::Task<> cancelTourRecording(QJsonObject message);
    QCoro::Task<> tourPauseState(QJsonObject message);
    QCoro::Task<> tourRecordingStarted(QJsonObject message);
    QCoro::Task<> tourRecordingSaved(QJsonObject message);
    QCoro::Task<> tourExportReady(QJsonObject message);
    QCoro::Task<> tourRecordBegin(QJsonObject message);
    QCoro::Task<> tourRecordStep(QJsonObject message);
    QCoro::Task<> tourRecordShotUpdate(QJsonObject message);
    QCoro::Task<> tourRecordStepRemove(QJsonObject message);
    QCoro::Task<> tourRecordFinalize(QJsonObject message);
    QCoro::Task<> focusTourComposer(QJsonObject message);
    QCoro::Task<> queryComposerState(QJsonObject message);
    QCoro::Task<> startDictation(QJsonObject message);
    QCoro::Task<> stopDictation(QJsonObject message);
    QCoro::Task<> openDictationSettings(QJsonObject message);
    QCoro::Task<> openAppSettings(QJsonObject message);
    QCoro::Task<> connectServer(QJsonObject message);
    QCoro::Task<> chatSubscribe(QJsonObject message);
    QCoro::Task<> chatUnsubscribe(QJsonObject message);

    // What "request_connection" answers the connecting extension.
    QJsonObject connectionResponse() const;
    OdooBusClient &busClient();
    void emitBusEvent(const OdooBusEvent &event);

    Dependencies m_deps;
    std::unique_ptr<FrameWriter> m_writer;
    std::unique_ptr<FrameReader> m_reader;
    std::shared_ptr<ServerApiProxy> m_proxy;
    std::unique_ptr<ExtensionPushFolders> m_pushFolders;
    // Made at the first chat message that needs it, then kept for the host's life.
    std::unique_ptr<OdooBusClient> m_busClient;
    std::atomic<bool> m_running{false};
    bool m_started = false;
    bool m_inactivePosted = false;
    std::optional<QString> m_origin;
    std::stop_source m_heartbeat{std::nostopstate};
    std::stop_source m_dictationTimer{std::nostopstate};
};
