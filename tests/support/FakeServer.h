#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

// A loopback HTTP server that records every request and answers as the test says.
// Answers are chosen by the first matching route (method and path); unmatched
// requests get 404 with an empty JSON object.
class FakeServer : public QObject
{
    Q_OBJECT
public:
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

        static Response json(const QByteArray &body, int status = 200);
        static Response redirect(const QString &location, int status = 302);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // Base address, e.g. "http://127.0.0.1:41234".
    QUrl url() const;

    // Answers `method` (or any method when empty) on exactly `path`.
    void on(const QByteArray &method, const QString &path, Handler handler);
    void on(const QByteArray &method, const QString &path, Response response);

    // Forgets every route given so far.
    void clearRoutes() { m_routes.clear(); }

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    class Server;
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
    };
    Response answer(const Request &request);

    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    QList<Route> m_routes;
    QList<Request> m_requests;
};
