#include "support/UpdateFeed.h"

#include "support/FakeServer.h"
#include "support/ToolRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

UpdateSigner::UpdateSigner()
{
    m_pem = m_folder.filePath(QStringLiteral("key.pem"));
    runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                        QStringLiteral("ed25519"), QStringLiteral("-out"), m_pem});
    const ToolRun der =
        runTool(QStringLiteral("openssl"),
                {QStringLiteral("pkey"), QStringLiteral("-in"), m_pem, QStringLiteral("-pubout"),
                 QStringLiteral("-outform"), QStringLiteral("DER")});
    m_publicKey = QString::fromLatin1(der.output.right(32).toBase64());
}

QString UpdateSigner::sign(const QByteArray &content) const
{
    const QString in = m_folder.filePath(QStringLiteral("to-sign"));
    const QString out = m_folder.filePath(QStringLiteral("signature"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.close();
    runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), m_pem,
             QStringLiteral("-rawin"), QStringLiteral("-in"), in, QStringLiteral("-out"), out});
    return QString::fromLatin1(readAll(out).toBase64());
}

QByteArray UpdateSigner::statement(const QString &shortVersion, const QString &build,
                                   const QByteArray &content)
{
    QJsonObject object;
    object.insert(QStringLiteral("product"), QStringLiteral("orvelo-desktop"));
    object.insert(QStringLiteral("shortVersion"), shortVersion);
    object.insert(QStringLiteral("version"), build);
    object.insert(
        QStringLiteral("sha256"),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    object.insert(QStringLiteral("length"), double(content.size()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const UpdateSigner &testUpdateSigner()
{
    static const UpdateSigner signer;
    return signer;
}

FeedItem signedFeedItem(const QString &shortVersion, const QString &build, const QUrl &url,
                        const QByteArray &content)
{
    const UpdateSigner &signer = testUpdateSigner();
    const QByteArray statement = UpdateSigner::statement(shortVersion, build, content);
    FeedItem item;
    item.shortVersion = shortVersion;
    item.build = build;
    item.url = url;
    item.length = content.size();
    item.fileSignature = signer.sign(content);
    item.release = QString::fromLatin1(statement.toBase64());
    item.releaseSignature = signer.sign(statement);
    return item;
}

QByteArray appcastOf(const std::vector<FeedItem> &items)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:orvelo=\"https://www.orvelo.com/xml-namespaces/updates\">"
        "<channel><title>Orvelo Desktop</title>\n");
    for (const FeedItem &item : items) {
        xml +=
            QStringLiteral(
                "<item><title>Version %1</title><orvelo:version>%2</orvelo:version>"
                "<orvelo:shortVersion>%1</orvelo:shortVersion><description>Notes.</description>"
                "<enclosure url=\"%3\" length=\"%4\" type=\"application/octet-stream\" "
                "orvelo:ed25519Signature=\"%5\"")
                .arg(escaped(item.shortVersion), escaped(item.build), escaped(item.url.toString()))
                .arg(item.length)
                .arg(item.fileSignature);
        if (!item.release.isEmpty())
            xml += QStringLiteral(" orvelo:release=\"%1\"").arg(item.release);
        if (!item.releaseSignature.isEmpty())
            xml += QStringLiteral(" orvelo:releaseSignature=\"%1\"").arg(item.releaseSignature);
        xml += QStringLiteral("/></item>\n");
    }
    xml += QStringLiteral("</channel></rss>\n");
    return xml.toUtf8();
}

QByteArray updatePayload(const QByteArray &name)
{
    QByteArray content = QByteArray("ELF-ish update ") + name + '\n';
    for (int i = 0; i < 50'000; ++i)
        content.append(char((i * 31 + content.size()) & 0xff));
    return content;
}

QByteArray publishUpdate(FakeServer &server, const QString &shortVersion, const QString &build)
{
    const QByteArray content = updatePayload(shortVersion.toUtf8());
    const QString path = QStringLiteral("/files/") + shortVersion;
    FakeServer::Response file;
    file.body = content;
    file.contentType = "application/octet-stream";
    server.on("GET", path, file);
    FakeServer::Response feed;
    feed.body = appcastOf(
        {signedFeedItem(shortVersion, build, QUrl(server.url().toString() + path), content)});
    feed.contentType = "application/rss+xml";
    server.on("GET", QStringLiteral("/downloads/appcast.xml"), feed);
    return content;
}

QString writeRunningAppImage(const QString &folder)
{
    const QString path = folder + QStringLiteral("/Orvelo.AppImage");
    QFile running(path);
    if (running.open(QIODevice::WriteOnly))
        running.write("the running version");
    return path;
}

std::function<void(Updater::Dependencies &)> updatesOver(FakeServer &server,
                                                         UpdaterPrompts &prompts,
                                                         const QString &appImage,
                                                         const QString &kept)
{
    const QString origin = server.url().toString();
    return [origin, &prompts, appImage, kept](Updater::Dependencies &updates) {
        updates.publicKey = testUpdateSigner().publicKey();
        updates.feedOrigin = origin;
        updates.runningVersion = QStringLiteral("1.0");
        updates.runningBuild = QStringLiteral("1");
        updates.prompts = &prompts;
        updates.appImage = appImage;
        updates.keptFolder = kept;
    };
}
