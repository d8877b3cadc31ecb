#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class Clock;
class QNetworkAccessManager;
class QWebSocket;

// One event of the server bus, as the chat relay forwards it to the extension.
struct OdooBusEvent
{
    enum class Kind { chatEvent, subscribeAck, busState, claudeStream };

    Kind kind = Kind::busState;
    qint64 channelId = 0;         // chatEvent, subscribeAck
    bool ok = false;              // subscribeAck; busState: connected
    std::optional<QString> error; // subscribeAck
    QByteArray payload;           // claudeStream: a JSON document (object or array)

    static OdooBusEvent chat(qint64 channel) { return {Kind::chatEvent, channel, false, {}, {}}; }
    static OdooBusEvent ack(qint64 channel, bool ok, std::optional<QString> error = {})
    {
        return {Kind::subscribeAck, channel, ok, std::move(error), {}};
    }
    static OdooBusEvent state(bool connected) { return {Kind::busState, 0, connected, {}, {}}; }
    static OdooBusEvent stream(QByteArray payload)
    {
        return {Kind::claudeStream, 0, false, {}, std::move(payload)};
    }

    bool operator==(const OdooBusEvent &) const = default;
};

// Keeps one websocket to the signed-in server's push bus ("/websocket") while at
// least one chat channel is watched, and turns what the server pushes into events.
// The handshake carries the server's origin and the cookies the host's own network
// access manager holds for it (in memory only). Pings every 30 seconds; a pong that
// does not come within the next 30 seconds counts as a failed ping. A dropped
// connection is retried after 2, 4, 8, 16 and then every 30 seconds while channels
// remain. Main thread; events are delivered synchronously, in order.
class OdooBusClient : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds keepaliveInterval{30};
    static constexpr std::chrono::seconds maxReconnectDelay{30};
    // A handshake the server never answers counts as a completion without status.
    static constexpr std::chrono::seconds handshakeTimeout{60};

    struct Dependencies
    {
        // Its cookie jar supplies the handshake's cookies.
        QNetworkAccessManager *network = nullptr;
        Clock *clock = nullptr;
        std::function<void(const OdooBusEvent &)> onEvent;
    };

    explicit OdooBusClient(Dependencies dependencies, QObject *parent = nullptr);
    ~OdooBusClient() override;

    // Watches `channel` on the server at `serverUrl` (which replaces the address for
    // the next connect). Acknowledged at once when open, else with the open or with
    // the handshake's refusal.
    void subscribe(qint64 channel, const QString &serverUrl);
    // Drops `channel`; the last one closes the bus (code 1000) without an event.
    void unsubscribe(qint64 channel);

    bool isConnected() const { return m_connected; }
    qint64 lastNotificationId() const { return m_lastNotificationId; }

    // "ws"/"wss" address of the server's bus; none without a host.
    static std::optional<QUrl> websocketUrl(const QString &server);
    static std::optional<QString> httpOrigin(const QString &server);
    static QJsonObject subscribeFrame(qint64 last);
    static std::optional<qint64> channelIdForNotification(const QJsonObject &notification);
    // The HTTP status in Qt's text for a refused handshake, if it names one.
    static std::optional<int> handshakeStatus(const QString &errorText);

private:
    void emitEvent(const OdooBusEvent &event);
    void ensureConnected();
    void handleOpen();
    void handleCompletion(std::optional<int> status, const QString &diagnostic);
    void handleClose(const QString &reason);
    void teardown();
    void scheduleReconnect();
    void sendSubscribeFrame();
    void handleNotificationPayload(const QByteArray &bytes);
    void startKeepalive();
    void stopLoop(std::stop_source &loop);
    void dropSocket(int closeCode);
    QString cookieHeader(const QUrl &server) const;
    QCoro::Task<> keepalive(std::stop_token stop);
    QCoro::Task<> handshakeDeadline(QPointer<QWebSocket> socket, std::stop_token stop);
    QCoro::Task<> reconnectAfter(std::chrono::seconds delay, std::stop_token stop);

    Dependencies m_deps;
    QList<qint64> m_watched; // in the order of watching: acknowledgements follow it
    std::optional<QString> m_serverUrl;
    std::optional<QUrl> m_lastConnectedBus;
    QPointer<QWebSocket> m_socket;
    bool m_connected = false;
    bool m_awaitingPong = false;
    qint64 m_lastNotificationId = 0;
    int m_reconnectAttempts = 0;
    bool m_shuttingDown = false;
    std::stop_source m_reconnect{std::nostopstate};
    std::stop_source m_keepalive{std::nostopstate};
    std::stop_source m_handshake{std::nostopstate};
};
