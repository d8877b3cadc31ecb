#include "extension/NativeMessagingHost.h"

#include "account/ConnectLink.h"
#include "extension/ConnectionRecord.h"
#include "extension/HostManifest.h"
#include "extension/NativeMessage.h"
#include "extension/NativeMessagingFrames.h"
#include "extension/OdooBusClient.h"
#include "extension/PushFolders.h"
#include "extension/ServerApiProxy.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/OffThread.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"
#include "settings/SettingsKeys.h"
#include "tourrecording/TourRecordingController.h"
#include "tours/ShotId.h"
#include "tracking/ActivityMonitor.h"
#include "tracking/ScreenCaptureManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcNativeMessaging, "com.orvelo.capture.NativeMessaging")

namespace {

const QString typeKey = QStringLiteral("type");

QJsonObject typed(const QString &type, std::initializer_list<std::pair<QString, QJsonValue>> values = {})
{
    QJsonObject message{{typeKey, type}};
    for (const auto &[key, value] : values)
        message.insert(key, value);
    return message;
}

// The JPEG as a "screenshot_response" that fits one frame: a busy screen at full
// quality can pass the browser's limit, so it is encoded again, smaller, until it fits.
QJsonObject screenshotAnswer(const QByteArray &jpeg, int quality, const QString &timestamp)
{
    const auto answerFor = [&timestamp](const QByteArray &bytes) {
        return typed(QStringLiteral("screenshot_response"),
                     {{QStringLiteral("image"), QString::fromLatin1(bytes.toBase64())},
                      {QStringLiteral("source"), QStringLiteral("desktop_capture")},
                      {QStringLiteral("timestamp"), timestamp}});
    };
    QJsonObject answer = answerFor(jpeg);
    if (NativeMessage::serialized(answer).size() <= NativeMessage::maxOutgoingBytes)
        return answer;
    QImage image = QImage::fromData(jpeg, "JPEG");
    for (int attempt = 0; attempt < 12 && !image.isNull(); ++attempt) {
        if (quality > 30)
            quality = std::max(30, quality - 20);
        else
            image = image.scaled(image.size() * 3 / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::optional<QByteArray> smaller = ImageCompressor::compressToJPEG(image, quality);
        if (!smaller)
            break;
        answer = answerFor(*smaller);
        if (NativeMessage::serialized(answer).size() <= NativeMessage::maxOutgoingBytes)
            return answer;
    }
    return typed(QStringLiteral("screenshot_response"), {{QStringLiteral("error"), QStringLiteral("capture_failed")}});
}

// A session id from the extension becomes part of file names on the GUI side: one
// that could name a path counts as absent.
std::optional<QString> sessionIdOf(const QJsonObject &message)
{
    const std::optional<QString> id = NativeMessage::string(message, QStringLiteral("session_id"));
    if (!id || !isValidShotId(*id))
        return std::nullopt;
    return id;
}

} // namespace

NativeMessagingHost::NativeMessagingHost(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (m_deps.spoolDirectory.isEmpty())
        m_deps.spoolDirectory = TourRecordingController::spoolDirectory();
    if (!m_deps.openUrl)
        m_deps.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_writer = std::make_unique<FrameWriter>(m_deps.outputFd);
    m_reader = std::make_unique<FrameReader>(m_deps.inputFd);
    connect(m_reader.get(), &FrameReader::frameReceived, this, [this](const QByteArray &bytes) {
        auto handling = handleFrame(bytes);
        Q_UNUSED(handling);
    });
    connect(m_reader.get(), &FrameReader::ended, this,
            [this](FrameReader::End why) { readEnded(why == FrameReader::End::endOfInput); });

    UserDefaults *defaults = m_deps.defaults;
    KeychainStore *keychain = m_deps.keychain;
    QPointer<NativeMessagingHost> self(this);
    m_proxy = std::make_shared<ServerApiProxy>(ServerApiProxy::Dependencies{
        m_deps.network, [defaults, keychain] { return ConnectionRecord::read(*defaults, *keychain); },
        [self] { return self && self->isConnectingExtensionPaired(); },
        [self] {
            if (self)
                self->post(QStringLiteral("proxyAuthRejected"));
        }});
    m_pushFolders = std::make_unique<ExtensionPushFolders>(ExtensionPushFolders::Dependencies{
        [self](const QString &name, const QVariantMap &userInfo) {
            if (self)
                self->m_deps.distributed->post(name, userInfo);
        },
        m_deps.incomingDirectory});
}

NativeMessagingHost::~NativeMessagingHost()
{
    if (m_heartbeat.stop_possible())
        m_heartbeat.request_stop();
    cancelDictationTimer();
}

std::optional<QString> NativeMessagingHost::connectingExtensionId() const
{
    return ExtensionIdentity::connectingExtensionId(m_deps.arguments);
}

bool NativeMessagingHost::isConnectingExtensionPaired() const
{
    return ExtensionIdentity::isPaired(connectingExtensionId(), *m_deps.defaults);
}

void NativeMessagingHost::installManifestIfNeeded(UserDefaults &defaults)
{
    HostManifest::installIfNeeded(defaults, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

void NativeMessagingHost::start()
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    qCInfo(lcNativeMessaging) << "Native messaging host started";
    m_origin = connectingExtensionId();
    // Observers first: once the GUI has heard this host, it can be heard back.
    installObservers();
    postActivity(true);
    m_heartbeat = std::stop_source();
    auto beating = heartbeat(m_heartbeat.get_token());
    Q_UNUSED(beating);
    m_reader->start();
}

void NativeMessagingHost::stop()
{
    m_running = false;
    if (m_heartbeat.stop_possible())
        m_heartbeat.request_stop();
    postActivity(false);
}

bool NativeMessagingHost::sendResponse(const QJsonObject &message)
{
    QByteArray bytes = NativeMessage::serialized(message);
    if (bytes.size() > NativeMessage::maxOutgoingBytes) {
        qCCritical(lcNativeMessaging, "Dropped an outgoing \"%s\" message of %lld bytes: the browser takes at most 1 MiB",
                   qUtf8Printable(message.value(typeKey).toString()), static_cast<long long>(bytes.size()));
        return false;
    }
    m_writer->write(std::move(bytes));
    return true;
}

void NativeMessagingHost::post(const QString &verb, const QVariantMap &userInfo)
{
    m_deps.distributed->post(DistributedNotificationCenter::namePrefix + verb, userInfo);
}

void NativeMessagingHost::postActivity(bool alive)
{
    if (alive) {
        QVariantMap userInfo{{QStringLiteral("state"), QStringLiteral("alive")}};
        if (m_origin)
            userInfo.insert(QStringLiteral("origin"), *m_origin);
        post(QStringLiteral("extensionActivity"), userInfo);
        return;
    }
    if (m_inactivePosted)
        return;
    m_inactivePosted = true;
    post(QStringLiteral("extensionActivity"), {{QStringLiteral("state"), QStringLiteral("inactive")}});
    // The GUI hears only senders still on the bus: stay until the bus has routed it.
    m_deps.distributed->waitUntilRouted();
}

QCoro::Task<> NativeMessagingHost::heartbeat(std::stop_token stop)
{
    QPointer<NativeMessagingHost> self(this);
    Clock &clock = *m_deps.clock;
    while (co_await clock.sleep(heartbeatInterval, stop)) {
        if (!self || stop.stop_requested())
            co_return;
        self->postActivity(true);
    }
}

QCoro::Task<> NativeMessagingHost::handleFrame(QByteArray bytes)
{
    QPointer<NativeMessagingHost> self(this);
    co_await handleMessage(bytes);
    if (self && self->m_running)
        self->m_reader->readNext();
}

void NativeMessagingHost::readEnded(bool)
{
    if (!m_running)
        return;
    // A length out of range ends the input as a closed pipe does, and is logged the same.
    qCInfo(lcNativeMessaging) << "stdin closed, stopping native messaging host";
    m_running = false;
    if (m_heartbeat.stop_possible())
        m_heartbeat.request_stop();
    postActivity(false);
    if (onShutdown)
        onShutdown();
}

const QList<NativeMessagingHost::Route> &NativeMessagingHost::routes()
{
    using H = NativeMessagingHost;
    static const QList<Route> table{
        {QStringLiteral("request_connection"), &H::requestConnection},
        {QStringLiteral("request_screenshot"), &H::requestScreenshot},
        {QStringLiteral("request_activity_level"), &H::requestActivityLevel},
        {QStringLiteral("odoo_api_request"), &H::apiRequest},
        {QStringLiteral("tracking_state"), &H::trackingState},
        {QStringLiteral("browser_context"), &H::browserContext},
        {QStringLiteral("start_tour_recording"), &H::startTourRecording},
        {QStringLiteral("stop_tour_recording"), &H::stopTourRecording},
        {QStringLiteral("cancel_tour_recording"), &H::cancelTourRecording},
        {QStringLiteral("tour_pause_state"), &H::tourPauseState},
        {QStringLiteral("odoo_tour_recording_started"), &H::tourRecordingStarted},
        {QStringLiteral("odoo_tour_recording_saved"), &H::tourRecordingSaved},
        {QStringLiteral("tour_export_ready"), &H::tourExportReady},
        {QStringLiteral("tour_record_begin"), &H::tourRecordBegin},
        {QStringLiteral("tour_record_step"), &H::tourRecordStep},
        {QStringLiteral("tour_record_shot_update"), &H::tourRecordShotUpdate},
        {QStringLiteral("tour_record_step_remove"), &H::tourRecordStepRemove},
        {QStringLiteral("tour_record_finalize"), &H::tourRecordFinalize},
        {QStringLiteral("focus_tour_composer"), &H::focusTourComposer},
        {QStringLiteral("query_composer_state"), &H::queryComposerState},
        {QStringLiteral("start_dictation"), &H::startDictation},
        {QStringLiteral("stop_dictation"), &H::stopDictation},
        {QStringLiteral("open_dictation_settings"), &H::openDictationSettings},
        {QStringLiteral("open_app_settings"), &H::openAppSettings},
        {QStringLiteral("connect_server"), &H::connectServer},
        {QStringLiteral("chat_subscribe"), &H::chatSubscribe},
        {QStringLiteral("chat_unsubscribe"), &H::chatUnsubscribe},
    };
    return table;
}

QCoro::Task<> NativeMessagingHost::handleMessage(QByteArray bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(typeKey).isString()) {
        qCCritical(lcNativeMessaging) << "Invalid native message received";
        co_return;
    }
    QJsonObject message = document.object();
    const QString type = message.value(typeKey).toString();
    const QList<Route> &table = routes();
    const auto route = std::find_if(table.begin(), table.end(), [&type](const Route &r) { return r.type == type; });
    if (route == table.end()) {
        qCCritical(lcNativeMessaging, "Unknown message type: %s", qUtf8Printable(type));
        co_return;
    }
    // The browser starts the host only for the origins of the manifest, but a caller it
    // does not name (Firefox, a hand-started host) learns only that it is not paired.
    if (type != QStringLiteral("request_connection") && type != QStringLiteral("odoo_api_request") &&
        !isConnectingExtensionPaired()) {
        qCWarning(lcNativeMessaging, "Ignored \"%s\" from an extension that is not paired",
                  qUtf8Printable(type));
        co_return;
    }
    try {
        co_await (this->*(route->handler))(message);
    } catch (const std::exception &failure) {
        // One bad message never ends the connection.
        qCCritical(lcNativeMessaging, "Handling \"%s\" failed: %s", qUtf8Printable(type), failure.what());
    }
}

QJsonObject NativeMessagingHost::connectionResponse() const
{
    if (!isConnectingExtensionPaired()) {
        qCInfo(lcNativeMessaging, "connection_request from unpaired/mismatched origin %s — reporting not connected",
               qUtf8Printable(connectingExtensionId().value_or(QStringLiteral("nil"))));
        return typed(QStringLiteral("connection_response"), {{QStringLiteral("connected"), false}});
    }
    return ConnectionRecord::read(*m_deps.defaults, *m_deps.keychain).response();
}

QCoro::Task<> NativeMessagingHost::requestConnection(QJsonObject)
{
    sendResponse(connectionResponse());
    co_return;
}

QCoro::Task<> NativeMessagingHost::requestScreenshot(QJsonObject)
{
    if (!ConnectionRecord::read(*m_deps.defaults, *m_deps.keychain).connected) {
        sendResponse(typed(QStringLiteral("screenshot_response"), {{QStringLiteral("error"), QStringLiteral("not_connected")}}));
        co_return;
    }
    int quality = int(m_deps.defaults->integer(SettingsKeys::screenshotQuality));
    if (quality == 0)
        quality = 50;
    QPointer<NativeMessagingHost> self(this);
    const std::optional<QByteArray> jpeg = co_await m_deps.screenCapture->captureScreenshot(quality);
    if (!self)
        co_return;
    if (!jpeg) {
        sendResponse(typed(QStringLiteral("screenshot_response"), {{QStringLiteral("error"), QStringLiteral("capture_failed")}}));
        co_return;
    }
    const QString timestamp = formatInternetDateTime(m_deps.clock->now());
    auto fit = [jpeg = *jpeg, quality = quality, timestamp = timestamp] { return screenshotAnswer(jpeg, quality, timestamp); };
    const QJsonObject answer = co_await runOffThread(fit);
    if (self)
        self->sendResponse(answer);
}

QCoro::Task<> NativeMessagingHost::requestActivityLevel(QJsonObject)
{
    const int level = m_deps.activity ? m_deps.activity->sampleActivityLevel() : 0;
    sendResponse(typed(QStringLiteral("activity_level_response"), {{QStringLiteral("activity_level"), level}}));
    co_return;
}

QCoro::Task<> NativeMessagingHost::apiRequest(QJsonObject message)
{
    // Runs on its own: answers may come back in any order, each with its requestId.
    [](QPointer<NativeMessagingHost> self, std::shared_ptr<ServerApiProxy> proxy,
       QJsonObject message) -> QCoro::Task<> {
        const QJsonObject answer = co_await proxy->handle(message);
        if (self)
            self->sendResponse(answer);
    }(this, m_proxy, message);
    co_return;
}

QCoro::Task<> NativeMessagingHost::trackingState(QJsonObject message)
{
    qCDebug(lcNativeMessaging, "Received tracking state from Chrome: %s",
            NativeMessage::serialized(message).constData());
    post(QStringLiteral("timerChangedByExtension"));
    sendResponse(typed(QStringLiteral("tracking_state_ack")));
    co_return;
}

QCoro::Task<> NativeMessagingHost::browserContext(QJsonObject message)
{
    QVariantMap userInfo;
    if (const std::optional<QString> url = NativeMessage::string(message, QStringLiteral("url")))
        userInfo.insert(QStringLiteral("url"), *url);
    post(QStringLiteral("tourBrowserContext"), userInfo);
    co_return;
}

QCoro::Task<> NativeMessagingHost::startTourRecording(QJsonObject message)
{
    const QString id = sessionIdOf(message).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QVariantMap userInfo{{QStringLiteral("session_id"), id}};
    if (const std::optional<QString> tab = NativeMessage::string(message, QStringLiteral("odoo_tab_url")))
        userInfo.insert(QStringLiteral("odoo_tab_url"), *tab);
    post(QStringLiteral("tourRecordingStarted"), userInfo);
    sendResponse(typed(QStringLiteral("tour_recording_started"), {{QStringLiteral("session_id"), id}}));
    co_return;
}

QCoro::Task<> NativeMessagingHost::stopTourRecording(QJsonObject message)
{
    const QString id = sessionIdOf(message).value_or(QString());
    post(QStringLiteral("tourRecordingStopped"), {{QStringLiteral("session_id"), id}});
    sendResponse(typed(QStringLiteral("tour_recording_stopped"), {{QStringLiteral("session_id"), id}}));
    co_return;
}

QCoro::Task<> NativeMessagingHost::cancelTourRecording(QJsonObject message)
{
    const QString id = sessionIdOf(message).value_or(QString());
    post(QStringLiteral("tourRecordingCancelled"), {{QStringLiteral("session_id"), id}});
    sendResponse(typed(QStringLiteral("tour_recording_cancelled"), {{QStringLiteral("session_id"), id}}));
    co_return;
}

QCoro::Task<> NativeMessagingHost::tourPauseState(QJsonObject message)
{
    const bool paused = NativeMessage::boolean(message, QStringLiteral("paused")).value_or(false);
    post(QStringLiteral("tourPauseState"), {{QStringLiteral("paused"), paused}});
    co_return;
}

QCoro::Task<> NativeMessagingHost::tourRecordingStarted(QJsonObject message)
{
    qCInfo(lcNativeMessaging, "Odoo tour recording started (session: %s)",
           qUtf8Printable(NativeMessage::string(message, QStringLiteral("session_id")).value_or(QString())));
    co_return;
}

QCoro::Task<> NativeMessagingHost::tourRecordingSaved(QJsonObject message)
{
    qCInfo(lcNativeMessaging, "Odoo tour recording saved (tour: %lld)",
           static_cast<long long>(NativeMessage::integer(message, QStringLiteral("tour_id")).value_or(0)));
    co_return;
}

QCoro::Task<> NativeMessagingHost::tourExportReady(QJsonObject message)
{
    const QJsonValue payload = message.value(QStringLiteral("payload"));
    QByteArray json;
    if (payload.isObject())
        json = QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
    else if (payload.isArray())
        json = QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact);
    if (json.isEmpty()) {
        qCCritical(lcNativeMessaging) << "tour_export_ready: payload could not be serialized — dropping";
        co_return;
    }
    post(QStringLiteral("tourExportReady"), {{QStringLiteral("payload_json"), QString::fromUtf8(json)}});
    qCInfo(lcNativeMessaging) << "tour_export_ready: forwarded to GUI process via DNC";
}

QCoro::Task<> NativeMessagingHost::tourRecordBegin(QJsonObject message)
{
    QPointer<NativeMessagingHost> self(this);
    const std::optional<QJsonObject> answer = co_await m_pushFolders->begin(message);
    if (self && answer)
        self->sendResponse(*answer);
}

QCoro::Task<> NativeMessagingHost::tourRecordStep(QJsonObject message)
{
    QPointer<NativeMessagingHost> self(this);
    const std::optional<QJsonObject> answer = co_await m_pushFolders->step(message);
    if (self && answer)
        self->sendResponse(*answer);
}

QCoro::Task<> NativeMessagingHost::tourRecordShotUpdate(QJsonObject message)
{
    QPointer<NativeMessagingHost> self(this);
    const std::optional<QJsonObject> answer = co_await m_pushFolders->shotUpdate(message);
    if (self && answer)
        self->sendResponse(*answer);
}

QCoro::Task<> NativeMessagingHost::tourRecordStepRemove(QJsonObject)
{
    qCDebug(lcNativeMessaging) << "tour_record_step_remove: ignored (finalize is authoritative)";
    co_return;
}

QCoro::Task<> NativeMessagingHost::tourRecordFinalize(QJsonObject message)
{
    QPointer<NativeMessagingHost> self(this);
    const std::optional<QJsonObject> answer = co_await m_pushFolders->finalize(message);
    if (self && answer)
        self->sendResponse(*answer);
}

QCoro::Task<> NativeMessagingHost::focusTourComposer(QJsonObject message)
{
    QVariantMap userInfo;
    if (const std::optional<qint64> tourId = NativeMessage::integer(message, QStringLiteral("tour_id")))
        userInfo.insert(QStringLiteral("tour_id"), *tourId);
    post(QStringLiteral("focusComposer"), userInfo);
    qCInfo(lcNativeMessaging) << "focus_tour_composer: forwarded to GUI process via DNC";
    co_return;
}

QCoro::Task<> NativeMessagingHost::queryComposerState(QJsonObject)
{
    post(QStringLiteral("queryComposerState"));
    co_return;
}

QCoro::Task<> NativeMessagingHost::startDictation(QJsonObject message)
{
    const QString lang = NativeMessage::string(message, QStringLiteral("lang")).value_or(QStringLiteral("en-US"));
    post(QStringLiteral("startDictation"), {{QStringLiteral("lang"), lang}});
    armDictationTimer();
    co_return;
}

QCoro::Task<> NativeMessagingHost::stopDictation(QJsonObject)
{
    cancelDictationTimer();
    post(QStringLiteral("stopDictation"));
    co_return;
}

QCoro::Task<> NativeMessagingHost::openDictationSettings(QJsonObject)
{
    post(QStringLiteral("openDictationSettings"));
    co_return;
}

QCoro::Task<> NativeMessagingHost::openAppSettings(QJsonObject)
{
    m_deps.openUrl(QUrl(QStringLiteral("orvelo-desktop://settings")));
    co_return;
}

QCoro::Task<> NativeMessagingHost::connectServer(QJsonObject message)
{
    const QString server = NativeMessage::string(message, QStringLiteral("server_url")).value_or(QString());
    const std::optional<QUrl> link = server.isEmpty() ? std::nullopt : ConnectLink::link(server);
    if (!link) {
        sendResponse(typed(QStringLiteral("connect_server_ack"),
                           {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("missing_server_url")}}));
        co_return;
    }
    m_deps.openUrl(*link);
    sendResponse(typed(QStringLiteral("connect_server_ack"), {{QStringLiteral("ok"), true}}));
}

std::optional<qint64> NativeMessagingHost::chatChannelId(const QJsonObject &message)
{
    const std::optional<double> number = NativeMessage::number(message, QStringLiteral("channel_id"));
    // 2^63 itself does not fit; every double below it in magnitude does.
    if (!number || !(std::abs(*number) < 9223372036854775808.0))
        return std::nullopt;
    return qint64(std::trunc(*number));
}

OdooBusClient &NativeMessagingHost::busClient()
{
    // The main thread handles every message, so the first use creates it exactly once.
    if (!m_busClient) {
        QPointer<NativeMessagingHost> self(this);
        m_busClient = std::make_unique<OdooBusClient>(OdooBusClient::Dependencies{
            m_deps.network, m_deps.clock, [self](const OdooBusEvent &event) {
                if (self)
                    self->emitBusEvent(event);
            }});
    }
    return *m_busClient;
}

QCoro::Task<> NativeMessagingHost::chatSubscribe(QJsonObject message)
{
    const std::optional<qint64> channel = chatChannelId(message);
    if (!channel)
        co_return;
    const QJsonObject connection = connectionResponse();
    const QJsonValue connected = connection.value(QStringLiteral("connected"));
    const QString server = connection.value(QStringLiteral("server_url")).toString();
    if (connected.isBool() && connected.toBool() && !server.isEmpty())
        busClient().subscribe(*channel, server);
    else
        emitBusEvent(OdooBusEvent::ack(*channel, false, QStringLiteral("not_connected")));
}

QCoro::Task<> NativeMessagingHost::chatUnsubscribe(QJsonObject message)
{
    if (const std::optional<qint64> channel = chatChannelId(message))
        busClient().unsubscribe(*channel);
    co_return;
}

void NativeMessagingHost::emitBusEvent(const OdooBusEvent &event)
{
    switch (event.kind) {
    case OdooBusEvent::Kind::subscribeAck: {
        QJsonObject ack = typed(QStringLiteral("chat_subscribe_ack"),
                                {{QStringLiteral("channel_id"), event.channelId}, {QStringLiteral("ok"), event.ok}});
        if (event.error)
            ack.insert(QStringLiteral("error"), *event.error);
        sendResponse(ack);
        return;
    }
    case OdooBusEvent::Kind::busState:
        sendResponse(typed(QStringLiteral("chat_bus_state"), {{QStringLiteral("connected"), event.ok}}));
        return;
    case OdooBusEvent::Kind::chatEvent:
        sendResponse(typed(QStringLiteral("chat_event"), {{QStringLiteral("channel_id"), event.channelId}}));
        return;
    case OdooBusEvent::Kind::claudeStream: {
        const QJsonDocument document = QJsonDocument::fromJson(event.payload);
        QJsonValue payload = QJsonObject();
        if (document.isObject())
            payload = document.object();
        else if (document.isArray())
            payload = document.array();
        sendResponse(typed(QStringLiteral("claude_stream_event"), {{QStringLiteral("payload"), payload}}));
        return;
    }
    }
}

void NativeMessagingHost::armDictationTimer()
{
    cancelDictationTimer();
    m_dictationTimer = std::stop_source();
    auto waiting = dictationTimeout(m_dictationTimer.get_token());
    Q_UNUSED(waiting);
}

void NativeMessagingHost::cancelDictationTimer()
{
    if (m_dictationTimer.stop_possible())
        m_dictationTimer.request_stop();
    m_dictationTimer = std::stop_source(std::nostopstate);
}

QCoro::Task<> NativeMessagingHost::dictationTimeout(std::stop_token stop)
{
    QPointer<NativeMessagingHost> self(this);
    // A stop may be on its way from the event loop when the time runs out.
    if (!co_await m_deps.clock->sleep(dictationStartTimeout, stop) || stop.stop_requested() || !self)
        co_return;
    // No GUI acknowledged the start in time.
    self->sendResponse(typed(QStringLiteral("dictation_error"), {{QStringLiteral("error"), QStringLiteral("gui_not_running")}}));
}

void NativeMessagingHost::installObservers()
{
    DistributedNotificationCenter &center = *m_deps.distributed;
    const auto observe = [this, &center](const QString &verb, std::function<void(const QVariantMap &)> handler) {
        center.observe(DistributedNotificationCenter::namePrefix + verb, this, std::move(handler));
    };
    const auto relay = [this, &observe](const QString &verb, const QString &type) {
        observe(verb, [this, type](const QVariantMap &) { sendResponse(typed(type)); });
    };
    relay(QStringLiteral("timerChangedByApp"), QStringLiteral("timer_changed"));
    relay(QStringLiteral("tourStart"), QStringLiteral("request_odoo_tour_start"));
    relay(QStringLiteral("tourStop"), QStringLiteral("request_odoo_tour_stop"));
    relay(QStringLiteral("tourTogglePause"), QStringLiteral("request_odoo_tour_toggle_pause"));
    relay(QStringLiteral("tourCancel"), QStringLiteral("request_odoo_tour_cancel"));
    observe(QStringLiteral("tourStepCaptured"), [this](const QVariantMap &userInfo) { relayStepCaptured(userInfo); });
    observe(QStringLiteral("composerStateResponse"), [this](const QVariantMap &userInfo) {
        const QVariant open = userInfo.value(QStringLiteral("is_open"));
        sendResponse(typed(QStringLiteral("composer_state"),
                           {{QStringLiteral("is_open"), open.typeId() == QMetaType::Bool && open.toBool()}}));
    });
    observe(QStringLiteral("tourSaved"), [this](const QVariantMap &userInfo) {
        const QVariant id = userInfo.value(QStringLiteral("tour_id"));
        const QJsonObject idHolder{{QStringLiteral("id"), QJsonValue::fromVariant(id)}};
        sendResponse(typed(QStringLiteral("tour_saved_to_odoo"),
                           {{QStringLiteral("tour_id"), NativeMessage::integer(idHolder, QStringLiteral("id")).value_or(0)},
                            {QStringLiteral("tour_name"),
                             DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("tour_name"))
                                 .value_or(QString())}}));
    });
    observe(QStringLiteral("dictationStarted"), [this](const QVariantMap &) { cancelDictationTimer(); });
    observe(QStringLiteral("dictationResult"), [this](const QVariantMap &userInfo) {
        const std::optional<QString> text = DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("text"));
        if (!text)
            return;
        const QVariant final = userInfo.value(QStringLiteral("is_final"));
        sendResponse(typed(QStringLiteral("dictation_result"),
                           {{QStringLiteral("text"), *text},
                            {QStringLiteral("is_final"), final.typeId() == QMetaType::Bool && final.toBool()}}));
    });
    observe(QStringLiteral("dictationError"), [this](const QVariantMap &userInfo) {
        sendResponse(typed(QStringLiteral("dictation_error"),
                           {{QStringLiteral("error"), DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("error"))
                                                          .value_or(QStringLiteral("unknown"))}}));
    });
    observe(QStringLiteral("dictationLevel"), [this](const QVariantMap &userInfo) {
        const QVariant level = userInfo.value(QStringLiteral("level"));
        const bool numeric = level.typeId() == QMetaType::Double || level.typeId() == QMetaType::Int ||
                             level.typeId() == QMetaType::LongLong || level.typeId() == QMetaType::UInt ||
                             level.typeId() == QMetaType::ULongLong;
        sendResponse(typed(QStringLiteral("dictation_level"), {{QStringLiteral("level"), numeric ? level.toDouble() : 0.0}}));
    });
    observe(QStringLiteral("loggedOut"), [this](const QVariantMap &) {
        if (isAlsoGUI && isAlsoGUI()) {
            qCInfo(lcNativeMessaging) << "Logged out in the app — keeping the extension connection (this instance is the GUI)";
            return;
        }
        qCInfo(lcNativeMessaging) << "Logged out in the app — closing the extension connection";
        stop();
        if (onShutdown)
            onShutdown();
    });
}

void NativeMessagingHost::relayStepCaptured(const QVariantMap &userInfo)
{
    const std::optional<QString> session = DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("session_id"));
    const std::optional<QString> path = DistributedNotificationCenter::stringValue(userInfo, QStringLiteral("path"));
    if (!session || !path)
        return;
    // Only a step file the SOP recording spooled: a regular file directly inside the
    // spool folder named after the session, never a link or anything elsewhere.
    const QFileInfo file(*path);
    static const QRegularExpression sequence(QStringLiteral("^-[0-9]+\\.json$"));
    struct stat status{};
    const QString spool = QDir(m_deps.spoolDirectory).canonicalPath();
    const bool inSpool = isValidShotId(*session) && file.isAbsolute() && !spool.isEmpty() &&
                         file.fileName().startsWith(*session) &&
                         sequence.match(file.fileName().mid(session->size())).hasMatch() &&
                         file.dir().canonicalPath() == spool &&
                         ::lstat(QFile::encodeName(file.absoluteFilePath()).constData(), &status) == 0 &&
                         S_ISREG(status.st_mode) && status.st_size <= off_t(NativeMessage::maxIncomingBytes);
    QJsonObject step;
    bool readable = false;
    if (inSpool) {
        QFile spoolFile(file.absoluteFilePath());
        if (spoolFile.open(QIODevice::ReadOnly)) {
            const QJsonDocument document = QJsonDocument::fromJson(spoolFile.read(NativeMessage::maxIncomingBytes));
            readable = document.isObject();
            step = document.object();
        }
    }
    if (!readable) {
        qCCritical(lcNativeMessaging, "tourStepCaptured: could not read spool file at %s", qUtf8Printable(*path));
        return;
    }
    if (sendResponse(typed(QStringLiteral("tour_step_captured"),
                           {{QStringLiteral("session_id"), *session}, {QStringLiteral("step"), step}})))
        QFile::remove(file.absoluteFilePath());
}
