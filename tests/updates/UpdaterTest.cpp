// The updater against the loopback server: what a check offers from the feed fixture,
// what it refuses, when it downloads, and how a verified file is installed. Keys and
// signatures come from the openssl tool.

#include "updates/Updater.h"

#include "support/ChildProcess.h"
#include "support/FakeClock.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/UpdateFeed.h"
#include "updates/Appcast.h"
#include "updates/ReleaseStatement.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Answers as the test scripts and records what the user was shown.
struct ScriptedPrompts : UpdaterPrompts
{
    bool offerUpdate(const AppcastItem &item, const QString &, Install kind) override
    {
        offers.append(item);
        install = kind;
        return accept;
    }
    void upToDate(const QString &) override { ++upToDateCount; }
    void cannotCheck() override { ++cannotCheckCount; }
    void failed(const QString &title, const QString &reason) override
    {
        failures.append(title + QStringLiteral(": ") + reason);
    }
    bool offerRestart(const QString &version) override
    {
        restartOffers.append(version);
        return restart;
    }

    bool accept = false;
    bool restart = false;
    QList<AppcastItem> offers;
    std::optional<Install> install;
    int upToDateCount = 0;
    int cannotCheckCount = 0;
    QStringList failures;
    QStringList restartOffers;
};

const UpdateSigner &suiteKey()
{
    return testUpdateSigner();
}

QByteArray payload(const char *name)
{
    return updatePayload(name);
}

class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(suiteKey().publicKey().size(), 44) << "openssl made no key";
        downloads = work.filePath(QStringLiteral("Downloads"));
        kept = work.filePath(QStringLiteral("kept"));
    }

    // The fixture feed with the server's address, every file served and signed with its
    // release statement; a name in `forgedStatement` has its statement signed for other
    // bytes, and one in `flipped` is served with a byte changed after signing.
    void serveFeed(const QStringList &forgedStatement = {}, const QStringList &flipped = {})
    {
        QByteArray feed =
            readAll(QStringLiteral(ORVELO_SOURCE_DIR "/tests/updates/fixtures/appcast.xml"));
        ASSERT_FALSE(feed.isEmpty());
        feed.replace("@BASE@", server.url().toString().toUtf8());
        struct File
        {
            const char *name;
            const char *version;
            const char *build;
        };
        const File files[] = {{"good293", "2.9.3", "293"},
                              {"old140", "1.4.0", "140"},
                              {"bad2100", "2.10.0", "2100"},
                              {"good220", "2.2.0", "220"}};
        for (const File &f : files) {
            const QByteArray content = payload(f.name);
            const QString key = QString::fromLatin1(f.name);
            const QByteArray statement = UpdateSigner::statement(
                QString::fromLatin1(f.version), QString::fromLatin1(f.build), content);
            QByteArray served = content;
            if (flipped.contains(key))
                served[served.size() / 2] = char(served.at(served.size() / 2) ^ 0x01);
            contents.insert(QString::fromLatin1(f.version), content);
            const QByteArray name(f.name);
            feed.replace("@SIG_" + name + '@', suiteKey().sign(content).toLatin1());
            feed.replace("@LEN_" + name + '@', QByteArray::number(served.size()));
            feed.replace("@REL_" + name + '@', statement.toBase64());
            feed.replace("@RSIG_" + name + '@',
                         suiteKey()
                             .sign(forgedStatement.contains(key) ? statement + " " : statement)
                             .toLatin1());
            FakeServer::Response file;
            file.body = served;
            file.contentType = "application/octet-stream";
            server.on("GET",
                      QStringLiteral("/files/%1.AppImage").arg(QString::fromLatin1(f.version)),
                      file);
        }
        serveAppcast(feed);
    }

    void serveAppcast(const QByteArray &feed,
                      const QString &path = QStringLiteral("/downloads/appcast.xml"))
    {
        FakeServer::Response answer;
        answer.body = feed;
        answer.contentType = "application/rss+xml";
        server.on("GET", path, answer);
    }

    // `content` served at /files/<name>.
    QUrl serveFile(const QString &name, const QByteArray &content)
    {
        FakeServer::Response file;
        file.body = content;
        file.contentType = "application/octet-stream";
        server.on("GET", QStringLiteral("/files/") + name, file);
        return QUrl(server.url().toString() + QStringLiteral("/files/") + name);
    }

    Updater::Dependencies dependencies()
    {
        Updater::Dependencies deps;
        deps.network = &network;
        deps.clock = &clock;
        deps.prompts = &prompts;
        deps.publicKey = suiteKey().publicKey();
        deps.feedOrigin = server.url().toString();
        deps.runningVersion = QStringLiteral("1.5.0");
        deps.runningBuild = QStringLiteral("150");
        deps.appImage = QString();
        deps.downloadsFolder = downloads;
        deps.revealFile = [this](const QString &path) { revealed.append(path); };
        deps.restart = [this](const QString &path) { restarted.append(path); };
        deps.keptFolder = kept;
        return deps;
    }

    void checkNow(Updater &updater)
    {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    }

    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const FakeServer::Request &request : server.requests())
            paths.append(request.path);
        return paths;
    }

    QStringList keptFiles() const { return QDir(kept).entryList(QDir::Files | QDir::Hidden); }

    QStringList fileRequests() const { return requestedPaths().filter(QStringLiteral("/files/")); }

    QTemporaryDir work;
    QString downloads;
    QString kept;
    FakeServer server;
    FakeClock clock;
    QNetworkAccessManager network;
    ScriptedPrompts prompts;
    QHash<QString, QByteArray> contents;
    QStringList revealed;
    QStringList restarted;
};

TEST(AppcastVersions, CompareNumericallyPerComponent)
{
    struct Case
    {
        const char *a;
        const char *b;
        int order;
    };
    const Case cases[] = {
        {"2.10.0", "2.9.3", 1}, {"1.2", "1.2.0", 0},
        {"1.2.0.1", "1.2", 1},  {"0.9", "1.0", -1},
        {"1.02", "1.2", 0},     {"3.0-beta", "3", 0},
        {"10", "9", 1},         {"99999999999999999999", "1", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.order);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)),
                  -c.order);
    }
}

TEST(AppcastParsing, BrokenFeedsThrowAndIncompleteItemsAreLeftOut)
{
    EXPECT_THROW(Appcast::parse("<rss><channel><item>"), AppcastError);
    EXPECT_THROW(Appcast::parse("<html/>"), AppcastError);
    EXPECT_THROW(Appcast::parse(QByteArray(Appcast::maxFeedBytes + 1, ' ')), AppcastError);
    const QByteArray feed =
        R"(<rss xmlns:orvelo="https://www.orvelo.com/xml-namespaces/updates"><channel>
        <item><orvelo:shortVersion>2.0</orvelo:shortVersion></item>
        <item><orvelo:shortVersion>2.1</orvelo:shortVersion>
              <enclosure url="https://example.com/a" length="x" orvelo:ed25519Signature="c2ln"/></item>
        <item><shortVersion>2.2</shortVersion>
              <enclosure url="https://example.com/b" orvelo:ed25519Signature="c2ln"/></item>
        </channel></rss>)";
    const std::vector<AppcastItem> items = Appcast::parse(feed);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().shortVersion, QStringLiteral("2.1"));
    EXPECT_EQ(items.front().length, -1);
}

TEST(ReleaseStatementTest, OnlyACompleteStatementOfThisProductSignedWithTheKeyCounts)
{
    const QByteArray key = *UpdateSignature::publicKeyFromBase64(suiteKey().publicKey());
    const QString hash(64, u'a');
    // The complete statement with `changes` applied; a null value removes the field.
    const auto statement = [&hash](const QVariantMap &changes) {
        QVariantMap fields{{QStringLiteral("product"), QStringLiteral("orvelo-desktop")},
                           {QStringLiteral("shortVersion"), QStringLiteral("2.9.3")},
                           {QStringLiteral("version"), QStringLiteral("293")},
                           {QStringLiteral("sha256"), hash},
                           {QStringLiteral("length"), 12}};
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                fields.remove(it.key());
            else
                fields.insert(it.key(), it.value());
        }
        return QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact);
    };
    struct Case
    {
        const char *name;
        QByteArray json;
        bool valid;
    };
    const Case cases[] = {
        {"complete", statement({}), true},
        {"without build and length",
         statement(
             {{QStringLiteral("version"), QVariant()}, {QStringLiteral("length"), QVariant()}}),
         true},
        {"another product", statement({{QStringLiteral("product"), QStringLiteral("other")}}),
         false},
        {"no version", statement({{QStringLiteral("shortVersion"), QVariant()}}), false},
        {"upper-case hash", statement({{QStringLiteral("sha256"), hash.toUpper()}}), false},
        {"short hash", statement({{QStringLiteral("sha256"), QStringLiteral("abc")}}), false},
        {"negative length", statement({{QStringLiteral("length"), -1}}), false},
        {"not JSON", "shortVersion=2.9.3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString whyNot;
        const auto verified = ReleaseStatement::verified(QString::fromLatin1(c.json.toBase64()),
                                                         suiteKey().sign(c.json), key, &whyNot);
        EXPECT_EQ(verified.has_value(), c.valid) << whyNot.toStdString();
        if (verified) {
            EXPECT_EQ(verified->sha256Hex(), hash);
        }
    }
    // Signed for other bytes, or too long to be decoded at all.
    const QByteArray json = statement({});
    QString whyNot;
    EXPECT_FALSE(ReleaseStatement::verified(QString::fromLatin1(json.toBase64()),
                                            suiteKey().sign(json + ' '), key, &whyNot));
    EXPECT_EQ(whyNot, QStringLiteral("its release statement is not signed with this build's key"));
    const QByteArray padded = json + QByteArray(ReleaseStatement::maxBase64Length, ' ');
    EXPECT_FALSE(ReleaseStatement::verified(QString::fromLatin1(padded.toBase64()),
                                            suiteKey().sign(padded), key, &whyNot));
}

TEST_F(UpdaterTest, TheNewestSignedReleaseIsOfferedBeforeAnythingIsDownloaded)
{
    serveFeed({QStringLiteral("bad2100")});
    LogCapture log;
    Updater updater(dependencies());
    ASSERT_TRUE(updater.isEnabled());
    checkNow(updater);

    ASSERT_EQ(prompts.offers.size(), 1);
    const AppcastItem &offer = prompts.offers.first();
    EXPECT_EQ(offer.shortVersion, QStringLiteral("2.9.3"));
    EXPECT_EQ(offer.version, QStringLiteral("293"));
    // The notes come as text; markup in them stays text.
    EXPECT_TRUE(offer.releaseNotes.contains(QStringLiteral("<b>Not bold</b>")));
    EXPECT_EQ(prompts.install, UpdaterPrompts::Install::saveToDownloads);
    // 2.10.0 (numerically newest) was refused on its statement alone; "Later" on 2.9.3
    // downloaded nothing.
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/downloads/appcast.xml")});
    EXPECT_TRUE(log.contains(QStringLiteral("Refused update 2.10.0")));
    EXPECT_EQ(prompts.upToDateCount, 0);
    EXPECT_TRUE(prompts.failures.isEmpty());
}

TEST_F(UpdaterTest, AnEqualOrOlderVersionIsNotOffered)
{
    serveFeed();
    for (const auto &[version, build] : {std::pair{"2.10.0", "2100"}, std::pair{"2.10.1", "1"}}) {
        SCOPED_TRACE(version);
        server.clearRequests();
        auto deps = dependencies();
        deps.runningVersion = QString::fromLatin1(version);
        deps.runningBuild = QString::fromLatin1(build);
        Updater updater(std::move(deps));
        const int before = prompts.upToDateCount;
        checkNow(updater);
        EXPECT_TRUE(prompts.offers.isEmpty());
        EXPECT_EQ(prompts.upToDateCount, before + 1);
        EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/downloads/appcast.xml")});
    }
}

TEST_F(UpdaterTest, AFlippedByteIsRefusedAfterTheDownloadAndTheAppImageStaysAsItWas)
{
    serveFeed({QStringLiteral("bad2100")}, {QStringLiteral("good293")});
    const QString appImage = work.filePath(QStringLiteral("Orvelo.AppImage"));
    writeFile(appImage, "the running version");
    auto deps = dependencies();
    deps.runningVersion = QStringLiteral("2.9.0");
    deps.appImage = appImage;
    prompts.accept = true;
    Updater updater(std::move(deps));
    checkNow(updater);

    ASSERT_EQ(prompts.offers.size(), 1);
    ASSERT_EQ(prompts.failures.size(), 1);
    EXPECT_TRUE(prompts.failures.first().startsWith(UpdaterTexts::installFailedTitle()));
    EXPECT_TRUE(
        prompts.failures.first().contains(QStringLiteral("not the one its release statement")))
        << prompts.failures.first().toStdString();
    EXPECT_EQ(readAll(appImage), QByteArray("the running version"));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Orvelo.AppImage")});
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_TRUE(prompts.restartOffers.isEmpty());
}

TEST_F(UpdaterTest, AGenuineOlderBuildUnderANewerLabelIsRefusedWithTheReason)
{
    // What whoever serves the feed can do with what the vendor once published for 1.4.0.
    // Of one size, so that only their bytes tell them apart.
    const QByteArray older = payload("older");
    const QByteArray newer = payload("newer");
    const QUrl olderFile = serveFile(QStringLiteral("1.4.0.AppImage"), older);
    const QUrl newerFile = serveFile(QStringLiteral("2.9.3.AppImage"), newer);
    const FeedItem genuineOlder =
        signedFeedItem(QStringLiteral("1.4.0"), QStringLiteral("140"), olderFile, older);
    const FeedItem genuineNewer =
        signedFeedItem(QStringLiteral("2.9.3"), QStringLiteral("293"), newerFile, newer);
    const FeedItem genuineNewest =
        signedFeedItem(QStringLiteral("2.10.0"), QStringLiteral("2100"), newerFile, newer);
    const auto relabelled = [&](FeedItem item) {
        item.shortVersion = QStringLiteral("2.9.3");
        item.build = QStringLiteral("293");
        return item;
    };
    struct Case
    {
        const char *name;
        FeedItem item;
        const char *reason;
        // Whether it fails only once the file is in.
        bool downloaded;
    };
    FeedItem olderFileUnderNewerStatement = genuineNewer;
    olderFileUnderNewerStatement.url = olderFile;
    olderFileUnderNewerStatement.length = older.size();
    olderFileUnderNewerStatement.fileSignature = genuineOlder.fileSignature;
    FeedItem withoutStatement = relabelled(genuineOlder);
    withoutStatement.release.clear();
    withoutStatement.releaseSignature.clear();
    FeedItem foreignStatement = relabelled(genuineOlder);
    foreignStatement.releaseSignature = genuineNewer.releaseSignature;
    const Case cases[] = {
        {"the older statement under the newer label", relabelled(genuineOlder),
         "it is signed as version 1.4.0, which is not newer than the running 1.5.0", false},
        {"the newer statement over the older file", olderFileUnderNewerStatement,
         "the file is not the one its release statement for version 2.9.3 names", true},
        {"no statement", withoutStatement, "the feed carries no signed release statement", false},
        {"another release's statement signature", foreignStatement,
         "its release statement is not signed with this build's key", false},
        {"a newer release under another label", relabelled(genuineNewest),
         "the feed labels it 2.9.3 (build 293) but it is signed as version 2.10.0 (build 2100)",
         false},
    };
    const QString appImage = work.filePath(QStringLiteral("Orvelo.AppImage"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(appImage, "the running version");
        server.clearRoutes();
        serveFile(QStringLiteral("1.4.0.AppImage"), older);
        serveFile(QStringLiteral("2.9.3.AppImage"), newer);
        serveAppcast(appcastOf({c.item}));
        server.clearRequests();
        prompts = ScriptedPrompts();
        prompts.accept = true;
        prompts.restart = true;
        LogCapture log;
        auto deps = dependencies();
        deps.appImage = appImage;
        Updater updater(std::move(deps));
        checkNow(updater);

        const QString reason = QString::fromLatin1(c.reason);
        ASSERT_EQ(prompts.failures.size(), 1);
        EXPECT_TRUE(prompts.failures.first().contains(
            QStringLiteral("Orvelo Desktop 2.9.3 was refused: ") + reason))
            << prompts.failures.first().toStdString();
        EXPECT_TRUE(log.contains(reason));
        EXPECT_EQ(prompts.offers.size(), c.downloaded ? 1 : 0);
        EXPECT_EQ(fileRequests().size(), c.downloaded ? 1 : 0);
        EXPECT_EQ(readAll(appImage), QByteArray("the running version"));
        EXPECT_TRUE(keptFiles().isEmpty());
        EXPECT_TRUE(restarted.isEmpty());
    }
}

TEST_F(UpdaterTest, LaterDownloadsNothingAndAVerifiedFileIsNeverDownloadedTwice)
{
    serveFeed({QStringLiteral("bad2100")});
    {
        Updater updater(dependencies());
        checkNow(updater);
        checkNow(updater);
    }
    EXPECT_EQ(prompts.offers.size(), 2);
    EXPECT_TRUE(fileRequests().isEmpty());

    // Accepted, but the install fails (Downloads is a file): the verified file is kept.
    writeFile(downloads, "not a folder");
    prompts.accept = true;
    {
        Updater updater(dependencies());
        checkNow(updater);
    }
    EXPECT_EQ(fileRequests(), QStringList{QStringLiteral("/files/2.9.3.AppImage")});
    ASSERT_EQ(prompts.failures.size(), 1);
    EXPECT_TRUE(prompts.failures.first().startsWith(UpdaterTexts::installFailedTitle()));
    EXPECT_EQ(keptFiles().size(), 1);

    // The next run accepts again: the kept file is checked and installed, not fetched.
    QFile::remove(downloads);
    {
        Updater updater(dependencies());
        checkNow(updater);
    }
    EXPECT_EQ(fileRequests().size(), 1);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/2.9.3.AppImage")),
              contents.value(QStringLiteral("2.9.3")));
    EXPECT_TRUE(keptFiles().isEmpty());

    // A kept file changed on disk is not used: it is downloaded afresh.
    QDir(downloads).removeRecursively();
    writeFile(downloads, "not a folder");
    {
        Updater updater(dependencies());
        checkNow(updater);
    }
    ASSERT_EQ(keptFiles().size(), 1);
    writeFile(kept + u'/' + keptFiles().first(), "tampered");
    QFile::remove(downloads);
    {
        Updater updater(dependencies());
        checkNow(updater);
    }
    EXPECT_EQ(fileRequests().size(), 3);
    EXPECT_EQ(readAll(downloads + QStringLiteral("/2.9.3.AppImage")),
              contents.value(QStringLiteral("2.9.3")));

    // A kept file the feed no longer offers goes at the next check.
    writeFile(kept + QStringLiteral("/stale"), "an update installed some other way");
    auto upToDate = dependencies();
    upToDate.runningVersion = QStringLiteral("2.9.3");
    upToDate.runningBuild = QStringLiteral("293");
    {
        Updater updater(std::move(upToDate));
        checkNow(updater);
    }
    EXPECT_TRUE(keptFiles().isEmpty());
}

TEST_F(UpdaterTest, WithoutAValidKeyOrOriginTheUpdaterIsOffAndSaysSo)
{
    serveFeed();
    struct Case
    {
        const char *name;
        QString key;
        QString origin;
    };
    const QString key = suiteKey().publicKey();
    const Case cases[] = {
        {"empty key", QString(), server.url().toString()},
        {"short key", key.left(43), server.url().toString()},
        {"not Base64", QString(44, u'!'), server.url().toString()},
        {"no origin", key, QString()},
        {"http to another host", key, QStringLiteral("http://updates.example.com")},
        {"origin with a path", key, server.url().toString() + QStringLiteral("/feeds")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto deps = dependencies();
        deps.publicKey = c.key;
        deps.feedOrigin = c.origin;
        const int before = prompts.cannotCheckCount;
        Updater updater(std::move(deps));
        EXPECT_FALSE(updater.isEnabled());
        updater.checkForUpdates();
        updater.checkForUpdates();
        updater.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.cannotCheckCount >= before + 2; }, 5000));
        EXPECT_EQ(prompts.cannotCheckCount, before + 2);
        EXPECT_EQ(log.lines().filter(QStringLiteral("Updates are off")).size(), 1);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(UpdaterTest, OnlyHttpsOrLoopbackAddressesAreUsed)
{
    const std::pair<const char *, bool> addresses[] = {
        {"https://www.orvelo.com/downloads/appcast.xml", true},
        {"http://127.0.0.1:8080/a", true},
        {"http://[::1]:8080/a", true},
        {"http://www.orvelo.com/downloads/appcast.xml", false},
        {"http://localhost.example.com/a", false},
        {"http://10.0.0.1/a", false},
        {"ftp://www.orvelo.com/a", false},
        {"file:///tmp/a", false},
    };
    for (const auto &[address, allowed] : addresses)
        EXPECT_EQ(Updater::isAllowedAddress(QUrl(QString::fromLatin1(address))), allowed)
            << address;

    // An enclosure on plain http elsewhere is never fetched, whatever its signature.
    const QByteArray content = payload("plain");
    const QString feed =
        QStringLiteral(
            R"(<rss xmlns:orvelo="https://www.orvelo.com/xml-namespaces/updates"><channel>
        <item><orvelo:shortVersion>9.0</orvelo:shortVersion>
        <enclosure url="http://updates.example.com/9.0.AppImage" length="%1" orvelo:ed25519Signature="%2"/>
        </item></channel></rss>)")
            .arg(content.size())
            .arg(suiteKey().sign(content));
    FakeServer::Response answer;
    answer.body = feed.toUtf8();
    answer.contentType = "application/rss+xml";
    server.on("GET", QStringLiteral("/downloads/appcast.xml"), answer);
    Updater updater(dependencies());
    checkNow(updater);
    EXPECT_TRUE(prompts.offers.isEmpty());
    EXPECT_EQ(prompts.failures.size(), 1);
}

TEST_F(UpdaterTest, TheFeedFollowsTheChannelAsTheServerReceivesIt)
{
    serveFeed();
    SettingsHome home;
    auto allowed = std::make_shared<bool>(true);
    UpdateChannelController channels(home.settings, home.center, clock,
                                     [allowed]() -> QCoro::Task<UpdateChannelResponse> {
                                         UpdateChannelResponse response;
                                         response.previewAllowed = *allowed;
                                         co_return response;
                                     });
    auto deps = dependencies();
    deps.channels = &channels;
    deps.runningVersion = QStringLiteral("9.0");
    Updater updater(std::move(deps));

    // Before the first refresh has ended: the stable feed.
    checkNow(updater);
    QSignalSpy changed(&channels, &UpdateChannelController::stateChanged);
    home.settings.setUpdateChannelChoice(QStringLiteral("preview"));
    channels.start();
    ASSERT_TRUE(changed.count() > 0 || changed.wait(5000));
    checkNow(updater);

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).path, QStringLiteral("/downloads/appcast.xml"));
    EXPECT_TRUE(requests.at(0).query.isEmpty());
    EXPECT_EQ(requests.at(1).path, QStringLiteral("/downloads/appcast.xml"));
    EXPECT_EQ(requests.at(1).query.toString(), QStringLiteral("channel=preview"));
    EXPECT_EQ(Updater::feedURL(QStringLiteral("https://dl.orvelo.com/"), false).toString(),
              QStringLiteral("https://dl.orvelo.com/downloads/appcast.xml"));
}

TEST_F(UpdaterTest, WithoutTheChannelsAnswerTheFirstCheckWaitsOnlyTheShortTimeout)
{
    serveFeed();
    SettingsHome home;
    // A server that never answers the channel request.
    UpdateChannelController channels(home.settings, home.center, clock,
                                     [this]() -> QCoro::Task<UpdateChannelResponse> {
                                         co_await clock.sleep(std::chrono::hours(1000));
                                         co_return UpdateChannelResponse{};
                                     });
    auto deps = dependencies();
    deps.channels = &channels;
    deps.runningVersion = QStringLiteral("9.0");
    Updater updater(std::move(deps));
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    channels.start();
    clock.advance(Updater::firstCheckTimeout - std::chrono::seconds(1));
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(requestedPaths(), QStringList{QStringLiteral("/downloads/appcast.xml")});
}

TEST_F(UpdaterTest, AutomaticChecksRunAtStartAndDailyAndStayQuiet)
{
    serveFeed();
    auto deps = dependencies();
    deps.runningVersion = QStringLiteral("9.0");
    Updater updater(std::move(deps));
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    updater.start();
    ASSERT_TRUE(finished.wait(5000));
    clock.advance(Updater::checkInterval - std::chrono::seconds(1));
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), 1);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(finished.count() > 1 || finished.wait(5000));
    EXPECT_EQ(server.requests().size(), 2);
    // Nothing new, and nobody asked: nothing is shown.
    EXPECT_EQ(prompts.upToDateCount, 0);
}

TEST_F(UpdaterTest, AVerifiedUpdateReplacesTheAppImageByRenameAndOffersARestart)
{
    serveFeed({QStringLiteral("bad2100")});
    const QString appImage = work.filePath(QStringLiteral("Orvelo.AppImage"));
    writeFile(appImage, "the running version");
    QFile::setPermissions(appImage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(appImage).constData(), &before), 0);

    auto deps = dependencies();
    deps.appImage = appImage;
    prompts.accept = true;
    prompts.restart = true;
    Updater updater(std::move(deps));
    checkNow(updater);

    EXPECT_EQ(prompts.install, UpdaterPrompts::Install::replaceAppImage);
    EXPECT_EQ(readAll(appImage), contents.value(QStringLiteral("2.9.3")));
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(appImage).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced in place instead of renamed over";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(prompts.restartOffers, QStringList{QStringLiteral("2.9.3")});
    EXPECT_EQ(restarted, QStringList{appImage});
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Orvelo.AppImage")});
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(UpdaterTest, AnyOtherInstallGetsTheFileInDownloadsAndRevealed)
{
    serveFeed({QStringLiteral("bad2100")});
    // A file it does not own stays as it is: a second name is taken.
    QDir().mkpath(downloads);
    writeFile(downloads + QStringLiteral("/2.9.3.AppImage"), "someone else's");
    prompts.accept = true;
    Updater updater(dependencies());
    checkNow(updater);

    const QString saved = downloads + QStringLiteral("/2.9.3 (2).AppImage");
    EXPECT_EQ(revealed, QStringList{saved});
    EXPECT_EQ(readAll(saved), contents.value(QStringLiteral("2.9.3")));
    EXPECT_EQ(readAll(downloads + QStringLiteral("/2.9.3.AppImage")), QByteArray("someone else's"));
    EXPECT_TRUE(prompts.restartOffers.isEmpty());
}

TEST(UpdateInstallerTest, OnlyAWritableRegularAppImageCanBeReplaced)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Orvelo.AppImage"));
    writeFile(file, "x");
    EXPECT_EQ(UpdateInstaller::replaceableAppImage(file), file);
    EXPECT_FALSE(UpdateInstaller::replaceableAppImage(QString()));
    EXPECT_FALSE(UpdateInstaller::replaceableAppImage(QStringLiteral("Orvelo.AppImage")));
    EXPECT_FALSE(UpdateInstaller::replaceableAppImage(folder.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(UpdateInstaller::replaceableAppImage(folder.path()));
    QFile::link(file, folder.filePath(QStringLiteral("link")));
    EXPECT_FALSE(UpdateInstaller::replaceableAppImage(folder.filePath(QStringLiteral("link"))));
}

ORVELO_TEST_CHILD(replaceAndStallBeforeRename)
{
    const auto signature = UpdateSignature::signatureFromBase64(args.at(2));
    const auto key = UpdateSignature::publicKeyFromBase64(args.at(3));
    UpdateInstaller::replaceFile(args.at(0), args.at(1), signature.value_or(QByteArray()),
                                 key.value_or(QByteArray()), [] {
                                     reportToParent("stage", QStringLiteral("renaming"));
                                     std::this_thread::sleep_for(std::chrono::seconds(60));
                                 });
    return 0;
}

TEST(UpdateInstallerTest, AnUpdateKilledBeforeTheRenameLeavesTheOldFileIntact)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("Orvelo.AppImage"));
    writeFile(target, "the running version");
    const QString verified = folder.filePath(QStringLiteral("verified"));
    const QByteArray content = payload("next");
    writeFile(verified, content);

    ControlledChild child(QStringLiteral("replaceAndStallBeforeRename"),
                          {verified, target, suiteKey().sign(content), suiteKey().publicKey()});
    ASSERT_TRUE(child.waitForLine(QStringLiteral("stage=renaming"))) << child.errors().constData();
    child.kill9();

    EXPECT_EQ(readAll(target), QByteArray("the running version"));
    // A later update starts afresh beside it.
    const auto signature = UpdateSignature::signatureFromBase64(suiteKey().sign(content));
    UpdateInstaller::replaceFile(verified, target, *signature,
                                 *UpdateSignature::publicKeyFromBase64(suiteKey().publicKey()));
    EXPECT_EQ(readAll(target), content);
}

} // namespace
