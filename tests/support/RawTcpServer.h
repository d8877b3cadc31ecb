#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A loopback TCP server below HTTP, for failures a real server cannot be asked to
// produce: it accepts every connection, writes `greeting` (nothing when empty) and
// then keeps the connection open without ever answering. It records what arrives, so
// a test can read a request exactly as it went over the wire.
class RawTcpServer : public QObject
{
    Q_OBJECT
public:
    explicit RawTcpServer(QByteArray greeting = {}, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    // "<scheme>://127.0.0.1:<port>"
    QUrl url(const QString &scheme) const;
    int connectionCount() const { return m_connections; }
    // Every byte clients sent, in arrival order.
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_greeting;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_connections = 0;
    QByteArray m_received;
};
