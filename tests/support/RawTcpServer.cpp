#include "support/RawTcpServer.h"

RawTcpServer::RawTcpServer(QByteArray greeting, QObject *parent)
    : QObject(parent), m_greeting(std::move(greeting))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            m_sockets.append(socket);
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { m_received += socket->readAll(); });
            if (!m_greeting.isEmpty())
                socket->write(m_greeting);
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl RawTcpServer::url(const QString &scheme) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port()));
}
