#include "extension/OdooBusClient.h"

#include "extension/NativeMessage.h"
#include "foundation/Clock.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcOdooBus, "com.orvelo.capture.OdooBus")

namespace {

QString trimSlashes(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u'/')
        ++begin;
    while (end > begin && text.at(end - 1) == u'/')
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QUrl> parsedServer(const QString &server)
{
    const QUrl url(trimSlashes(server), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

constexpr std::chrono::seconds closingGrace{5};

} // namespace

OdooBusClient::OdooBusClient(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

OdooBusClient::~OdooBusClient()
{
    stopLoop(m_handshake);
    stopLoop(m_reconnect);
    stopLoop(m_keepalive);
    dropSocket(int(QWebSocketProtocol::CloseCodeGoingAway));
}

std::optional<QUrl> OdooBusClient::websocketUrl(const QString &server)
{
    std::optional<QUrl> url = parsedServer(server);
    if (!url)
        return std::nullopt;
    url->setScheme(url->scheme() == QStringLiteral("http") ? QStringLiteral("ws")
                                                           : QStringLiteral("wss"));
    url->setPath(QStringLiteral("/websocket"));
    url->setQuery(QString());
    url->setFragment(QString());
    return url;
}

std::optional<QString> OdooBusClient::httpOrigin(const QString &server)
{
    const std::optional<QUrl> url = parsedServer(server);
    if (!url)
        return std::nullopt;
    QString origin = (url->scheme().isEmpty() ? QStringLiteral("https") : url->scheme()) +
                     QStringLiteral("://") + url->host(QUrl::FullyEncoded);
    if (url->port() != -1)
        origin += QLatin1Char(':') + QString::number(url->port());
    return origin;
}

QJsonObject OdooBusClient::subscribeFrame(qint64 last)
{
    // The server sends every notification of the signed-in user; the watched set only
    // decides which become events, so the channel list stays empty.
    return QJsonObject{
        {QStringLiteral("event_name"), QStringLiteral("subscribe")},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("channels"), QJsonArray()}, {QStringLiteral("last"), last}}}};
}

std::optional<qint64> OdooBusClient::channelIdForNotification(const QJsonObject &notification)
{
    const std::optional<QJsonObject> message =
        NativeMessage::object(notification, QStringLiteral("message"));
    if (!message)
        return std::nullopt;
    const QString type =
        NativeMessage::string(*message, QStringLiteral("type")).value_or(QString());
    if (!type.toLower().contains(QStringLiteral("new_message")))
        return std::nullopt;
    const std::optional<QJsonObject> payload =
        NativeMessage::object(*message, QStringLiteral("payload"));
    if (!payload)
        return std::nullopt;
    return NativeMessage::integer(*payload, QStringLiteral("id"));
}

std::optional<int> OdooBusClient::handshakeStatus(const QString &errorText)
{
    // Qt 6.4 exposes a refused handshake's status only inside its error text.
    static const QRegularExpression status(
        QStringLiteral("Unhandled http status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = status.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

void OdooBusClient::emitEvent(const OdooBusEvent &event)
{
    if (m_deps.onEvent)
        m_deps.onEvent(event);
}

void OdooBusClient::subscribe(qint64 channel, const QString &serverUrl)
{
    m_serverUrl = serverUrl;
    const bool isNew = !m_watched.contains(channel);
    if (isNew)
        m_watched.append(channel);
    qCInfo(lcOdooBus, "bus subscribe channel=%lld (new=%s, total=%lld)",
           static_cast<long long>(channel), isNew ? "true" : "false",
           static_cast<long long>(m_watched.size()));
    if (m_connected) {
        sendSubscribeFrame();
        if (m_connected)
            emitEvent(OdooBusEvent::ack(channel, true));
        return;
    }
    ensureConnected();
}

void OdooBusClient::unsubscribe(qint64 channel)
{
    if (!m_watched.removeOne(channel))
        return;
    qCInfo(lcOdooBus, "bus unsubscribe channel=%lld (total=%lld)", static_cast<long long>(channel),
           static_cast<long long>(m_watched.size()));
    if (m_watched.isEmpty()) {
        teardown();
        return;
    }
    if (m_connected)
        sendSubscribeFrame();
}

QString OdooBusClient::cookieHeader(const QUrl &server) const
{
    if (!m_deps.network || !m_deps.network->cookieJar())
        return {};
    const QList<QNetworkCookie> cookies = m_deps.network->cookieJar()->cookiesForUrl(server);
    QStringList names;
    QStringList pairs;
    for (const QNetworkCookie &cookie : cookies) {
        names.append(QString::fromUtf8(cookie.name()));
        pairs.append(QString::fromUtf8(cookie.toRawForm(QNetworkCookie::NameAndValueOnly)));
    }
    // Names only: the values are the server's session.
    qCInfo(lcOdooBus, "bus: %lld cookie(s) for origin [%s]", static_cast<long long>(cookies.size()),
           qUtf8Printable(names.join(QLatin1Char(','))));
    return pairs.join(QStringLiteral("; "));
}

void OdooBusClient::ensureConnected()
{
    if (m_socket || m_watched.isEmpty() || !m_serverUrl)
        return;
    const std::optional<QUrl> url = websocketUrl(*m_serverUrl);
    if (!url) {
        qCCritical(lcOdooBus, "bus: could not derive /websocket URL from %s",
                   qUtf8Printable(*m_serverUrl));
        emitEvent(OdooBusEvent::state(false));
        return;
    }
    m_shuttingDown = false;
    // Notification ids belong to one server: a switched or reset server starts at 0.
    if (m_lastConnectedBus && *m_lastConnectedBus != *url)
        m_lastNotificationId = 0;
    m_lastConnectedBus = url;

    QNetworkRequest request(*url);
    request.setTransferTimeout(60'000);
    if (const std::optional<QUrl> server = parsedServer(*m_serverUrl)) {
        const QString cookies = cookieHeader(*server);
        if (!cookies.isEmpty())
            request.setRawHeader("Cookie", cookies.toUtf8());
    }
    const std::optional<QString> origin = httpOrigin(*m_serverUrl);
    if (origin)
        qCInfo(lcOdooBus, "bus: Origin=%s", qUtf8Printable(*origin));

    auto *socket =
        new QWebSocket(origin.value_or(QString()), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            handleOpen();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            handleCompletion(m_connected ? std::optional<int>(101) : std::nullopt,
                             QStringLiteral("closed (code %1)").arg(int(socket->closeCode())));
    });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket != m_socket)
                    return;
                const QString text = socket->errorString();
                handleCompletion(m_connected ? std::optional<int>(101) : handshakeStatus(text),
                                 text);
            });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            handleNotificationPayload(text.toUtf8());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &bytes) {
                if (socket == m_socket)
                    handleNotificationPayload(bytes);
            });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == m_socket)
            m_awaitingPong = false;
    });
    qCInfo(lcOdooBus, "bus: connecting to %s", qUtf8Printable(url->toString(QUrl::RemoveUserInfo)));
    socket->open(request);
    stopLoop(m_handshake);
    m_handshake = std::stop_source();
    auto deadline = handshakeDeadline(socket, m_handshake.get_token());
    Q_UNUSED(deadline);
}

QCoro::Task<> OdooBusClient::handshakeDeadline(QPointer<QWebSocket> socket, std::stop_token stop)
{
    // Qt 6.4's websocket waits for the handshake's answer without limit.
    QPointer<OdooBusClient> self(this);
    const bool elapsed = co_await m_deps.clock->sleep(handshakeTimeout, stop);
    if (!elapsed || !self || stop.stop_requested() || !socket || socket != self->m_socket ||
        self->m_connected)
        co_return;
    self->handleCompletion(std::nullopt, QStringLiteral("handshake not answered within 60 s"));
}

void OdooBusClient::handleOpen()
{
    if (!m_socket)
        return;
    qCInfo(lcOdooBus) << "bus: socket open";
    stopLoop(m_handshake);
    m_connected = true;
    m_reconnectAttempts = 0;
    emitEvent(OdooBusEvent::state(true));
    sendSubscribeFrame();
    if (!m_connected)
        return;
    const QList<qint64> watched = m_watched;
    for (const qint64 channel : watched)
        emitEvent(OdooBusEvent::ack(channel, true));
    startKeepalive();
}

void OdooBusClient::handleCompletion(std::optional<int> status, const QString &diagnostic)
{
    if (!status || *status == 101 || m_connected) {
        qCInfo(lcOdooBus, "bus: socket completed (%s)", qUtf8Printable(diagnostic));
    } else {
        qCCritical(lcOdooBus, "bus: handshake rejected — HTTP %d %s", *status,
                   qUtf8Printable(diagnostic));
        const QString error = QStringLiteral("handshake_http_") + QString::number(*status);
        const QList<qint64> watched = m_watched;
        for (const qint64 channel : watched)
            emitEvent(OdooBusEvent::ack(channel, false, error));
    }
    handleClose(QStringLiteral("completed status=") +
                (status ? QString::number(*status) : QStringLiteral("n/a")));
}

void OdooBusClient::handleClose(const QString &reason)
{
    if (!m_connected && !m_socket)
        return;
    qCInfo(lcOdooBus, "bus: closed (%s)", qUtf8Printable(reason));
    m_connected = false;
    dropSocket(int(QWebSocketProtocol::CloseCodeGoingAway));
    stopLoop(m_keepalive);
    emitEvent(OdooBusEvent::state(false));
    if (!m_shuttingDown && !m_watched.isEmpty())
        scheduleReconnect();
}

void OdooBusClient::teardown()
{
    m_shuttingDown = true;
    stopLoop(m_reconnect);
    stopLoop(m_keepalive);
    m_connected = false;
    dropSocket(int(QWebSocketProtocol::CloseCodeNormal));
}

void OdooBusClient::dropSocket(int closeCode)
{
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    m_awaitingPong = false;
    stopLoop(m_handshake);
    if (!socket)
        return;
    // Nothing of this socket reaches the client any more, also not its own close.
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCode(closeCode));
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Kept until the closing handshake is done, so the close code reaches the server;
    // a server that never answers it does not keep the socket for long.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(closingGrace, socket, &QObject::deleteLater);
}

void OdooBusClient::stopLoop(std::stop_source &loop)
{
    if (loop.stop_possible())
        loop.request_stop();
    loop = std::stop_source(std::nostopstate);
}

void OdooBusClient::scheduleReconnect()
{
    stopLoop(m_reconnect);
    ++m_reconnectAttempts;
    const std::chrono::seconds delay = std::min<std::chrono::seconds>(
        maxReconnectDelay, std::chrono::seconds(1LL << std::min(m_reconnectAttempts, 5)));
    qCInfo(lcOdooBus, "bus: reconnect in %llds (attempt %d)", static_cast<long long>(delay.count()),
           m_reconnectAttempts);
    m_reconnect = std::stop_source();
    auto waiting = reconnectAfter(delay, m_reconnect.get_token());
    Q_UNUSED(waiting);
}

QCoro::Task<> OdooBusClient::reconnectAfter(std::chrono::seconds delay, std::stop_token stop)
{
    QPointer<OdooBusClient> self(this);
    const bool elapsed = co_await m_deps.clock->sleep(delay, stop);
    if (!elapsed || !self || stop.stop_requested())
        co_return;
    self->ensureConnected();
}

void OdooBusClient::sendSubscribeFrame()
{
    if (!m_socket)
        return;
    const QString frame = QString::fromUtf8(
        QJsonDocument(subscribeFrame(m_lastNotificationId)).toJson(QJsonDocument::Compact));
    if (m_socket->sendTextMessage(frame) <= 0)
        handleClose(QStringLiteral("send failed: ") + m_socket->errorString());
}

void OdooBusClient::handleNotificationPayload(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return;
    const QJsonArray notifications = document.array();
    if (!std::all_of(notifications.begin(), notifications.end(),
                     [](const QJsonValue &v) { return v.isObject(); }))
        return;
    for (const QJsonValue &value : notifications) {
        const QJsonObject notification = value.toObject();
        if (const std::optional<qint64> id =
                NativeMessage::integer(notification, QStringLiteral("id")))
            m_lastNotificationId = std::max(m_lastNotificationId, *id);

        const std::optional<QJsonObject> message =
            NativeMessage::object(notification, QStringLiteral("message"));
        if (message &&
            NativeMessage::string(*message, QStringLiteral("type"))
                    .value_or(QString())
                    .compare(QStringLiteral("claude.stream"), Qt::CaseInsensitive) == 0) {
            const QJsonValue payload = message->value(QStringLiteral("payload"));
            QByteArray serialized;
            if (payload.isObject())
                serialized = QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
            else if (payload.isArray())
                serialized = QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact);
            if (!serialized.isEmpty()) {
                emitEvent(OdooBusEvent::stream(serialized));
                continue;
            }
        }
        const std::optional<qint64> channel = channelIdForNotification(notification);
        if (channel && m_watched.contains(*channel)) {
            qCInfo(lcOdooBus, "bus: chat_event channel=%lld", static_cast<long long>(*channel));
            emitEvent(OdooBusEvent::chat(*channel));
        }
    }
}

void OdooBusClient::startKeepalive()
{
    stopLoop(m_keepalive);
    m_awaitingPong = false;
    m_keepalive = std::stop_source();
    auto running = keepalive(m_keepalive.get_token());
    Q_UNUSED(running);
}

QCoro::Task<> OdooBusClient::keepalive(std::stop_token stop)
{
    QPointer<OdooBusClient> self(this);
    Clock &clock = *m_deps.clock;
    while (co_await clock.sleep(keepaliveInterval, stop)) {
        if (!self || stop.stop_requested())
            co_return;
        // Qt reports no failed ping: a pong missing for a whole interval is one.
        if (self->m_awaitingPong) {
            self->handleClose(QStringLiteral("ping failed: no pong within 30 s"));
            co_return;
        }
        if (self->m_socket && self->m_connected) {
            self->m_awaitingPong = true;
            self->m_socket->ping();
        }
    }
}
