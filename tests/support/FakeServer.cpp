#include "support/FakeServer.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

struct FakeServer::Held
{
    Request request;
    QHttpServerResponder responder;
    // The client may give up while its answer is held (a timeout); its socket goes then.
    QPointer<QTcpSocket> socket;
};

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

        m_owner->m_requests.append(recorded);
        QHttpServerResponder responder = makeResponder(request, socket);
        if (m_owner->isHeld(recorded)) {
            m_owner->m_held.push_back(std::make_unique<Held>(Held{recorded, std::move(responder), socket}));
            Q_EMIT m_owner->requestHeld();
            return true;
        }
        write(responder, m_owner->route(recorded));
        return true;
    }

public:
    static void write(QHttpServerResponder &responder, const Response &response)
    {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
        responder.writeHeader(QByteArrayLiteral("Content-Type"), response.contentType);
        responder.writeHeader(QByteArrayLiteral("Content-Length"),
                              QByteArray::number(response.body.size()));
        for (const auto &header : response.headers)
            responder.writeHeader(header.first, header.second);
        responder.writeBody(response.body);
    }

protected:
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

void FakeServer::hold(const QByteArray &method, const QString &path)
{
    m_holds.append({method, path, {}});
}

bool FakeServer::isHeld(const Request &request) const
{
    for (const Route &held : m_holds) {
        if ((held.method.isEmpty() || held.method == request.method) && held.path == request.path)
            return true;
    }
    return false;
}

bool FakeServer::releaseOne()
{
    if (m_held.empty())
        return false;
    std::unique_ptr<Held> held = std::move(m_held.front());
    m_held.erase(m_held.begin());
    if (held->socket)
        Server::write(held->responder, route(held->request));
    return true;
}

void FakeServer::releaseAll()
{
    while (releaseOne()) {
    }
}

FakeServer::Response FakeServer::route(const Request &request)
{
    for (const Route &route : std::as_const(m_routes)) {
        if ((route.method.isEmpty() || route.method == request.method) && route.path == request.path)
            return route.handler(request);
    }
    return Response::json("{}", 404);
}
