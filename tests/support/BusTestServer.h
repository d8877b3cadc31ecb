#pragma once

#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>

// The server's push bus for tests: node's HTTP server with Debian's websocket
// package (tests/support/bus_test_server.js). It answers one REST path with a session
// cookie, records handshakes, frames, pings and close codes, and pushes notifications,
// refuses handshakes or stops answering pings when told.
class BusTestServer
{
public:
    // The REST path answered with a Set-Cookie.
    static inline const QString restPath = QStringLiteral("/api/v1/orvelo_capture/config");

    BusTestServer();
    ~BusTestServer();
    BusTestServer(const BusTestServer &) = delete;
    BusTestServer &operator=(const BusTestServer &) = delete;

    bool isListening() const { return m_port != 0; }
    // "http://127.0.0.1:<port>".
    QUrl url() const;
    // The value of the "session_id" cookie it sets.
    QString cookie() const { return m_cookie; }

    void push(const QJsonArray &notifications);
    void pushRaw(const QString &text);
    // Answers the next handshakes with `status`; 0 accepts again.
    void refuseHandshakes(int status);
    void answerPings(bool answer);
    // Leaves the next handshakes unanswered (false: answers again).
    void holdHandshakes(bool hold);
    // Cuts every open connection without a closing handshake, and the held ones.
    void dropConnections();

    // Every report so far ("event" names its kind), in order.
    QList<QJsonObject> reports();
    QList<QJsonObject> reportsOf(const QString &event);
    // Waits until there are `count` reports of `event`; the last of them.
    std::optional<QJsonObject> waitFor(const QString &event, int count = 1, int timeoutMs = 10000);
    // The text frames the client sent, parsed.
    QList<QJsonObject> frames();
    void clearReports();

private:
    void command(const QJsonObject &command, const QString &acknowledgement);
    void readReports();

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_reports;
    int m_port = 0;
    QString m_cookie;
};
