#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class QHttpServerResponder;
class QTcpSocket;

#include <functional>
#include <memory>
#include <vector>

// A loopback HTTP server that records every request and answers as the test says.
// Answers are chosen by the first matching route (method and path, or path prefix);
// unmatched requests get 404 with an empty JSON object. An answer may also close the
// connection without a word, or wait for a latch the test opens.
class FakeServer : public QObject
{
    Q_OBJECT
public:
    // Holds back the answers given with it until the test opens it. Unlike hold(), the
    // route has already run when the request arrived: the server did its work and
    // only the answer is late, as with a server that stalls before it replies.
    class Latch
    {
    public:
        // Writes every answer waiting on the latch (to clients still connected) and
        // lets later ones through at once.
        void release();
        bool isReleased() const { return m_released; }
        // Answers waiting now.
        int waiting() const { return int(m_waiting.size()); }

    private:
        friend class FakeServer;
        bool m_released = false;
        std::vector<std::function<void()>> m_waiting;
    };

    struct Request
    {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        // Close the connection partway through the answer instead of answering.
        bool drop = false;
        // Write the answer only once this latch is released.
        std::shared_ptr<Latch> after = nullptr;

        static Response json(const QByteArray &body, int status = 200);
        static Response redirect(const QString &location, int status = 302);
        // No full answer: the connection closes after the answer's first bytes.
        static Response dropped();
    };

    using Handler = std::function<Response(const Request &)>;

    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // Base address, e.g. "http://127.0.0.1:41234".
    QUrl url() const;

    // Answers `method` (or any method when empty) on exactly `path`.
    void on(const QByteArray &method, const QString &path, Handler handler);
    void on(const QByteArray &method, const QString &path, Response response);
    // Answers `method` (or any) on every path that begins with `prefix`.
    void onPrefix(const QByteArray &method, const QString &prefix, Handler handler);

    // Forgets every route given so far.
    void clearRoutes() { m_routes.clear(); }

    // Requests of `method` (any when empty) on `path` wait for release() instead of
    // being answered at once; they are recorded when they arrive. A test holds an
    // answer to see what happens while a call is on the way.
    void hold(const QByteArray &method, const QString &path);
    // Answers the held requests from then on at once again; those waiting still wait.
    void stopHolding() { m_holds.clear(); }
    int heldCount() const { return int(m_held.size()); }
    // Answers the oldest waiting request with its route's answer, as it would have
    // been answered on arrival. Returns false when none waits.
    bool releaseOne();
    void releaseAll();

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    // A request arrived and waits for release().
    void requestHeld();

private:
    class Server;
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
        bool prefix = false;
        bool matches(const Request &request) const;
    };
    struct Held;
    bool isHeld(const Request &request) const;
    Response route(const Request &request);
    // Writes `response` now, later, or never, as it says.
    static void respond(QHttpServerResponder responder, QTcpSocket *socket, const Response &response);

    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    QList<Route> m_routes;
    QList<Request> m_requests;
    QList<Route> m_holds;
    std::vector<std::unique_ptr<Held>> m_held;
};
