#include "drawings/viewer/ServerFileDownload.h"

#include "api/ClientFixture.h"
#include "api/NetworkError.h"
#include "drawings/viewer/ViewerSession.h"
#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>
#include <memory>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

using apitest::OdooAPIClientTest;

const QString offline = s("You're offline or Orvelo can't be reached. Turn on Keep offline to "
                          "have a copy you can mark up.");
const CallError refused{s("Only files from your Orvelo server can be opened."), 400};

TEST(ServerFileNames, DownloadNameIsOneFreeFileInTheFolder)
{
    const struct
    {
        QString suggested;
        QSet<QString> taken;
        QString expected;
    } cases[] = {
        {s("a:b:c.pdf"), {}, s("a-b-c.pdf")},
        {s("  plan.pdf \n"), {}, s("plan.pdf")},
        {s("plan.pdf"), {s("plan.pdf")}, s("plan (2).pdf")},
        {s("plan.pdf"), {s("plan.pdf"), s("plan (2).pdf")}, s("plan (3).pdf")},
        {s("set.tar.gz"), {s("set.tar.gz")}, s("set.tar (2).gz")},
        {s("README"), {s("README")}, s("README (2)")},
        {s(""), {}, s("download")},
        {s("   "), {s("download")}, s("download (2)")},
        {s(".pdf"), {}, s("download.pdf")},
        {s(".pdf"), {s("download.pdf")}, s("download (2).pdf")},
        {s("../../x.pdf"), {}, s("x.pdf")},
        {s("/etc/passwd"), {}, s("passwd")},
        {s("folder/"), {}, s("download")},
        {s(".."), {}, s("download..")},
        // Not one plain name even so: a NUL, or more than a file system takes.
        {s("a") + QChar(0) + s("b.pdf"), {}, s("download")},
        {QString(300, u'a') + s(".pdf"), {}, s("download")},
    };
    const QString folder = s("/home/u/Downloads");
    for (const auto &c : cases) {
        QStringList asked;
        const QString path = ViewerSession::downloadURL(folder, c.suggested, [&](const QString &p) {
            asked.append(p);
            return c.taken.contains(p.section(u'/', -1));
        });
        EXPECT_EQ(path, folder + u'/' + c.expected) << c.suggested.toStdString();
        // The answer is the first candidate that was free, never a taken one.
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.last(), path) << c.suggested.toStdString();
    }
}

TEST(ServerFileNames, SuggestedNameComesFromTheAnswerThenTheAddress)
{
    const QUrl file(s("https://erp.example.com/files/Sheet%20A-101.pdf?rev=3"));
    const QUrl bare(s("https://erp.example.com/"));
    const struct
    {
        QByteArray disposition;
        QUrl url;
        QString expected;
    } cases[] = {
        {"attachment; filename*=UTF-8''Pl%C3%A4n%20A.pdf; filename=\"plan.pdf\"", file,
         QString::fromUtf8("Plän A.pdf")},
        {"attachment; filename=\"plan.pdf\"; filename*=utf-8'en'Pl%C3%A4n.pdf", file,
         QString::fromUtf8("Plän.pdf")},
        {"attachment; filename*=iso-8859-1''Pl%E4n.pdf", file, QString::fromUtf8("Plän.pdf")},
        {"attachment; filename*=koi8-r''x.pdf; filename=\"y.pdf\"", file, s("y.pdf")},
        {"attachment; filename=\"a;b \\\"c\\\".pdf\"; size=3", file, s("a;b \"c\".pdf")},
        {"attachment; filename=\"a:b.pdf\"", file, s("a:b.pdf")},
        {"attachment;filename=plan.pdf", file, s("plan.pdf")},
        {"attachment; filename=\"\"", file, s("Sheet A-101.pdf")},
        {"inline", file, s("Sheet A-101.pdf")},
        {"", file, s("Sheet A-101.pdf")},
        {"", bare, s("export.pdf")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ViewerSession::suggestedFilename(c.disposition, c.url), c.expected)
            << c.disposition.constData();
}

TEST(ServerFileNames, UnreachableServerIsToldApartFromOtherFailures)
{
    const struct
    {
        QNetworkReply::NetworkError code;
        bool unreachable;
    } cases[] = {
        {QNetworkReply::HostNotFoundError, true},
        {QNetworkReply::ConnectionRefusedError, true},
        {QNetworkReply::TimeoutError, true},
        {QNetworkReply::RemoteHostClosedError, true},
        {QNetworkReply::TemporaryNetworkFailureError, true},
        {QNetworkReply::SslHandshakeFailedError, false},
        {QNetworkReply::InsecureRedirectError, false},
        {QNetworkReply::TooManyRedirectsError, false},
    };
    for (const auto &c : cases) {
        const NetworkError error(c.code, s("detail"));
        const QString sentence = ServerFileDownload::friendly(std::make_exception_ptr(error));
        EXPECT_EQ(sentence, c.unreachable ? offline : error.userFacingMessage()) << int(c.code);
    }
    const auto disk = std::make_exception_ptr(FileWriteError(s("No space left on device")));
    EXPECT_EQ(ServerFileDownload::friendly(disk), userFacingMessage(disk));
    EXPECT_NE(ServerFileDownload::friendly(disk), offline);
}

class ServerFileDownloadTest : public OdooAPIClientTest
{
protected:
    CallOutcome open(const QString &link)
    {
        const QString text = link;
        return awaitTask(opener.open(text));
    }

    QString link(const QString &path) const { return server.url().toString() + path; }

    // Everything in the Downloads folder, hidden files included.
    QStringList stored() const
    {
        return QDir(downloads.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    static FakeServer::Response pdf(const QByteArray &body, const QByteArray &disposition)
    {
        FakeServer::Response response;
        response.body = body;
        response.contentType = "application/pdf";
        if (!disposition.isEmpty())
            response.headers.append({QByteArray("Content-Disposition"), disposition});
        return response;
    }

    QTemporaryDir downloads;
    QStringList revealed;
    ServerFileDownload opener{
        settings, client, [this](const QString &path) { revealed.append(path); }, downloads.path()};
};

TEST_F(ServerFileDownloadTest, FileLandsInDownloadsUnderAFreeNameAndIsRevealed)
{
    // The server address as typed, with a trailing "/", still owns its links.
    configure(server.url().toString() + s("/"), s("prod"), apitest::apiKey);
    server.on("GET", s("/files/7"), pdf("%PDF-1.7 seven", "attachment; filename=\"a:b.pdf\""));

    const CallOutcome first = open(link(s("/files/7")));
    ASSERT_TRUE(std::holds_alternative<JsonValue>(first))
        << std::get<CallError>(first).message.toStdString();
    EXPECT_TRUE(std::get<JsonValue>(first).isNull());
    // The scheme's letter case does not make another origin.
    const CallOutcome second = open(s("HTTP") + link(s("/files/7")).mid(4));
    ASSERT_TRUE(std::holds_alternative<JsonValue>(second))
        << std::get<CallError>(second).message.toStdString();

    const QString a = QDir(downloads.path()).filePath(s("a-b.pdf"));
    const QString again = QDir(downloads.path()).filePath(s("a-b (2).pdf"));
    EXPECT_EQ(revealed, (QStringList{a, again}));
    EXPECT_EQ(stored(), (QStringList{s("a-b (2).pdf"), s("a-b.pdf")}));
    for (const QString &path : {a, again}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.7 seven"));
    }
    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const FakeServer::Request &request : requests) {
        EXPECT_EQ(request.path, s("/files/7"));
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + apitest::apiKey.toUtf8());
        EXPECT_FALSE(request.query.hasQueryItem(s("db")));
    }
}

TEST_F(ServerFileDownloadTest, HopToAnotherServerGoesWithoutTheKey)
{
    FakeServer files;
    files.on("GET", s("/blob/7"), pdf("%PDF-1.7 away", QByteArray()));
    server.on("GET", s("/files/7"),
              FakeServer::Response::redirect(files.url().toString() + s("/blob/7")));

    const CallOutcome outcome = open(link(s("/files/7")));
    ASSERT_TRUE(std::holds_alternative<JsonValue>(outcome))
        << std::get<CallError>(outcome).message.toStdString();
    // Without a suggested name, the address's last component names the file.
    EXPECT_EQ(stored(), QStringList{s("7")});
    ASSERT_FALSE(files.requests().isEmpty());
    for (const FakeServer::Request &request : files.requests())
        EXPECT_FALSE(request.headers.contains("authorization")) << "the key left the server";
}

TEST_F(ServerFileDownloadTest, LinksOffTheServerAreRefusedBeforeAnyRequest)
{
    const QUrl base = server.url();
    const QString otherPort = s("http://127.0.0.1:%1/files/7").arg(base.port() == 1 ? 2 : 1);
    const QString otherScheme = s("https://127.0.0.1:%1/files/7").arg(base.port());
    const QString otherHost = s("http://files.example.com:%1/files/7").arg(base.port());
    const QString cases[] = {
        otherPort,
        otherScheme,
        otherHost,
        s("/files/7"),
        s("files/7"),
        s("//127.0.0.1/files/7"),
        s("file:///etc/passwd"),
        s("javascript:alert(1)"),
        s(""),
        s("http://[::1"),
    };
    for (const QString &page : cases) {
        EXPECT_EQ(open(page), CallOutcome(refused)) << page.toStdString();
    }

    // With no server configured, even the old server's own links are refused.
    configure(QString(), QString(), apitest::apiKey);
    EXPECT_EQ(open(link(s("/files/7"))), CallOutcome(refused));

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(ServerFileDownloadTest, FailedDownloadsLeaveNothingBehind)
{
    server.on("GET", s("/files/broken"), FakeServer::Response::json("{}", 500));
    server.on("GET", s("/files/cut"), FakeServer::Response::dropped());
    const CallError notDownloaded{s("The file could not be downloaded."), 400};

    EXPECT_EQ(open(link(s("/files/missing"))), CallOutcome(notDownloaded));
    EXPECT_EQ(open(link(s("/files/broken"))), CallOutcome(notDownloaded));
    const CallOutcome cut = open(link(s("/files/cut")));
    ASSERT_TRUE(std::holds_alternative<CallError>(cut));
    EXPECT_EQ(std::get<CallError>(cut).status, 0);
    EXPECT_FALSE(std::get<CallError>(cut).message.isEmpty());

    // A server that has gone away.
    QString gone;
    {
        FakeServer closed;
        gone = closed.url().toString();
    }
    configure(gone, s("prod"), apitest::apiKey);
    EXPECT_EQ(open(gone + s("/files/7")), CallOutcome(CallError{offline, 0}));

    EXPECT_TRUE(stored().isEmpty()) << stored().join(u',').toStdString();
    EXPECT_TRUE(revealed.isEmpty());
}

} // namespace
