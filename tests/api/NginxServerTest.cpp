#include "support/NginxServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray etag;
    QByteArray location;
    QByteArray contentType;
};

// One GET, redirects not followed, waited for on a local event loop.
Answer get(QNetworkAccessManager &network, const QUrl &url, const Headers &headers = {})
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        ADD_FAILURE() << "no answer from " << url.toString().toStdString();
        return {};
    }
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("ETag"), reply->rawHeader("Location"), reply->rawHeader("Content-Type")};
}

class NginxServerTest : public ::testing::Test
{
protected:
    QNetworkAccessManager network;
};

// The revalidation the drawings calls rely on, with nginx's own ETags: the first GET
// gets one, asking with it gets 304 and no body, asking with another gets the file.
// The log shows each request's headers as sent, quotes and tabs included.
TEST_F(NginxServerTest, ServesFilesWithEtagsAndLogsTheRevalidation)
{
    NginxServer server;
    const QByteArray sheet = R"({"sheet": 12, "markups": []})";
    server.putFile(QStringLiteral("api/drawings/12.json"), sheet);
    const QUrl url = server.url(QStringLiteral("/api/drawings/12.json?since=4"));

    const Answer first = get(network, url, {{"Authorization", "Bearer k-1"}});
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, sheet);
    EXPECT_EQ(first.contentType, "application/json");
    ASSERT_TRUE(first.etag.startsWith('"') && first.etag.endsWith('"')) << first.etag.constData();

    const QByteArray oddKey = "Bearer a\"b\\c\td";
    const Answer revalidated = get(network, url, {{"If-None-Match", first.etag}, {"Authorization", oddKey}});
    EXPECT_EQ(revalidated.status, 304);
    EXPECT_TRUE(revalidated.body.isEmpty());
    EXPECT_EQ(revalidated.etag, first.etag);

    const Answer stale = get(network, url, {{"If-None-Match", "\"0-0\""}});
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, sheet);

    const QList<NginxServer::Request> log = server.accessLog(3);
    ASSERT_EQ(log.size(), 3);
    for (const NginxServer::Request &request : log) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.uri, "/api/drawings/12.json?since=4");
    }
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].ifNoneMatch, std::nullopt);
    EXPECT_EQ(log[0].authorization, QByteArray("Bearer k-1"));
    EXPECT_EQ(log[1].status, 304);
    EXPECT_EQ(log[1].ifNoneMatch, first.etag);
    EXPECT_EQ(log[1].authorization, oddKey);
    EXPECT_EQ(log[2].status, 200);
    EXPECT_EQ(log[2].ifNoneMatch, QByteArray("\"0-0\""));
    EXPECT_EQ(log[2].authorization, std::nullopt);
}

// nginx's ETag is the modification second and the size: a same-size rewrite within the
// second must still read as changed, or a test of a changed drawing would get 304.
TEST_F(NginxServerTest, RewritingAFileChangesItsEtag)
{
    NginxServer server;
    server.putFile(QStringLiteral("sheet.json"), R"({"v": 1})");
    const QUrl url = server.url(QStringLiteral("/sheet.json"));
    const Answer before = get(network, url);
    ASSERT_EQ(before.status, 200);

    server.putFile(QStringLiteral("sheet.json"), R"({"v": 2})");
    const Answer after = get(network, url, {{"If-None-Match", before.etag}});
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, R"({"v": 2})");
    EXPECT_NE(after.etag, before.etag);

    EXPECT_EQ(get(network, url, {{"If-None-Match", after.etag}}).status, 304);
}

// Fixed answers given as server directives, between two servers at once: a redirect
// to the other server and one to itself through $server_port, a gone resource, and the
// static root still behind them.
TEST_F(NginxServerTest, AnswersTheConfiguredLocations)
{
    NginxServer target;
    target.putFile(QStringLiteral("moved/here.json"), "[]");
    const QString elsewhere = target.url(QStringLiteral("/moved/here.json")).toString();
    NginxServer origin(QStringLiteral(R"(
        location = /old { return 302 %1; }
        location = /renamed { return 301 http://127.0.0.1:$server_port/kept.json; }
        location /gone { return 410; }
    )")
                           .arg(elsewhere));
    origin.putFile(QStringLiteral("kept.json"), "{}");
    ASSERT_NE(origin.port(), target.port());

    const struct
    {
        const char *path;
        int status;
        QString location;
    } cases[] = {
        {"/old", 302, elsewhere},
        {"/renamed", 301, origin.url(QStringLiteral("/kept.json")).toString()},
        {"/gone/12", 410, {}},
        {"/kept.json", 200, {}},
        {"/missing.json", 404, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = get(network, origin.url(QString::fromLatin1(c.path)));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(QString::fromLatin1(answer.location), c.location);
    }

    const Answer followed = get(network, QUrl(elsewhere));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "[]");

    const QList<NginxServer::Request> originLog = origin.accessLog(std::size(cases));
    ASSERT_EQ(originLog.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < originLog.size(); ++i) {
        EXPECT_EQ(originLog[i].uri, cases[i].path);
        EXPECT_EQ(originLog[i].status, cases[i].status);
    }
    const QList<NginxServer::Request> targetLog = target.accessLog(1);
    ASSERT_EQ(targetLog.size(), 1);
    EXPECT_EQ(targetLog[0].uri, "/moved/here.json");
    EXPECT_EQ(targetLog[0].status, 200);
}

// A configuration nginx refuses fails the constructor with nginx's own complaint, and
// a server that ran is gone with its object: its port no longer answers.
TEST_F(NginxServerTest, ReportsAFailedStartAndStopsWithItsObject)
{
    try {
        NginxServer broken(QStringLiteral("location = /x { return; }"));
        ADD_FAILURE() << "started with an invalid return";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("[emerg]"), std::string::npos) << error.what();
    }

    quint16 port = 0;
    {
        NginxServer server;
        port = server.port();
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000)) << "port " << port << " still accepts";
}

// A slip in a test's path must not overwrite nginx's own files or leave the prefix.
TEST_F(NginxServerTest, RefusesPathsOutsideTheDocumentRoot)
{
    NginxServer server;
    const QString prefix = server.documentRoot() + QStringLiteral("/..");
    QFile config(prefix + QStringLiteral("/nginx.conf"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray configBefore = config.readAll();
    config.close();

    for (const char *path : {"../nginx.conf", "a/../../escaped", "..", "", "."}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(server.putFile(QString::fromLatin1(path), "x"), std::runtime_error);
    }
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), configBefore);
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("/escaped")));

    // An absolute path is taken as one under the root, as a URL path would be.
    server.putFile(QStringLiteral("/api/x.json"), "{}");
    EXPECT_EQ(get(network, server.url(QStringLiteral("/api/x.json"))).body, "{}");
}

} // namespace
