#include "support/FakeServer.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

class FakeServer::Server : public QAbstractHttpServer
{
public:
    explicit Server(FakeServer *owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        Request recorded;
        recorded.method = methodName(request.method());
        recorded.path = request.url().path();
        recorded.query = request.query();
        const auto headers = request.headers();
        for (const auto &[name, value] : headers)
            recorded.headers.insert(name.toLower(), value);
        recorded.body = request.body();

        const Response response = m_owner->answer(recorded);
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
        responder.writeHeader(QByteArrayLiteral("Content-Type"), response.contentType);
        responder.writeHeader(QByteArrayLiteral("Content-Length"),
                              QByteArray::number(response.body.size()));
        for (const auto &header : response.headers)
            responder.writeHeader(header.first, header.second);
        responder.writeBody(response.body);
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    static QByteArray methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Head: return "HEAD";
        case QHttpServerRequest::Method::Options: return "OPTIONS";
        case QHttpServerRequest::Method::Patch: return "PATCH";
        default: return "OTHER";
        }
    }

    FakeServer *m_owner;
};

FakeServer::Response FakeServer::Response::json(const QByteArray &body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

FakeServer::Response FakeServer::Response::redirect(const QString &location, int status)
{
    Response response;
    response.status = status;
    response.contentType = "text/html";
    response.headers.append({QByteArrayLiteral("Location"), location.toUtf8()});
    return response;
}

FakeServer::FakeServer(QObject *parent) : QObject(parent), m_server(std::make_unique<Server>(this))
{
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
}

FakeServer::~FakeServer() = default;

QUrl FakeServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FakeServer::on(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.append({method, path, std::move(handler)});
}

void FakeServer::on(const QByteArray &method, const QString &path, Response response)
{
    on(method, path, [response](const Request &) { return response; });
}

FakeServer::Response FakeServer::answer(const Request &request)
{
    m_requests.append(request);
    for (const Route &route : std::as_const(m_routes)) {
        if ((route.method.isEmpty() || route.method == request.method) && route.path == request.path)
            return route.handler(request);
    }
    return Response::json("{}", 404);
}
