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
        respond(std::move(responder), socket, m_owner->route(recorded));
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

FakeServer::Response FakeServer::Response::dropped()
{
    Response response;
    response.drop = true;
    return response;
}

void FakeServer::Latch::release()
{
    m_released = true;
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_waiting);
    for (const auto &write : waiting)
        write();
}

void FakeServer::respond(QHttpServerResponder responder, QTcpSocket *socket, const Response &response)
{
    if (response.drop) {
        // The answer breaks off after its head: a client sees the connection lost and,
        // having heard from the server, cannot just send the request again.
        if (socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: 4096\r\n\r\n{\"res");
            socket->disconnectFromHost();
        }
        return;
    }
    if (response.after && !response.after->isReleased()) {
        // std::function needs a copyable callable; the responder is move-only.
        auto parked = std::make_shared<QHttpServerResponder>(std::move(responder));
        const QPointer<QTcpSocket> alive(socket);
        Response later = response;
        later.after.reset();
        response.after->m_waiting.push_back([parked, alive, later] {
            if (alive)
                Server::write(*parked, later);
        });
        return;
    }
    Server::write(responder, response);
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

void FakeServer::onPrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    m_routes.append({method, prefix, std::move(handler), true});
}

bool FakeServer::Route::matches(const Request &request) const
{
    if (!method.isEmpty() && method != request.method)
        return false;
    return prefix ? request.path.startsWith(path) : request.path == path;
}

void FakeServer::hold(const QByteArray &method, const QString &path)
{
    m_holds.append({method, path, {}});
}

bool FakeServer::isHeld(const Request &request) const
{
    for (const Route &held : m_holds) {
        if (held.matches(request))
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
        respond(std::move(held->responder), held->socket, route(held->request));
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
        if (route.matches(request))
            return route.handler(request);
    }
    return Response::json("{}", 404);
}
