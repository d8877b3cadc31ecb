// The updater against the loopback server: what a check offers from the feed fixture,
// what it refuses, and how a verified file is installed. Keys and signatures come from
// the openssl tool.

#include "support/ChildProcess.h"
#include "support/FakeClock.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "updates/Appcast.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"
#include "updates/Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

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
    void failed(const QString &title, const QString &reason) override { failures.append(title + QStringLiteral(": ") + reason); }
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

// One Ed25519 key made by the openssl tool for the whole suite.
struct OpensslKey
{
    OpensslKey()
    {
        pem = folder.filePath(QStringLiteral("key.pem"));
        runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                            QStringLiteral("ed25519"), QStringLiteral("-out"), pem});
        const ToolRun der = runTool(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), pem,
                                                                QStringLiteral("-pubout"), QStringLiteral("-outform"),
                                                                QStringLiteral("DER")});
        publicKey = QString::fromLatin1(der.output.right(32).toBase64());
    }

    // The Base64 signature of `content`.
    QString sign(const QByteArray &content) const
    {
        const QString in = folder.filePath(QStringLiteral("to-sign"));
        const QString out = folder.filePath(QStringLiteral("signature"));
        writeFile(in, content);
        runTool(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                            pem, QStringLiteral("-rawin"), QStringLiteral("-in"), in,
                                            QStringLiteral("-out"), out});
        return QString::fromLatin1(readAll(out).toBase64());
    }

    QTemporaryDir folder;
    QString pem;
    QString publicKey;
};

const OpensslKey &suiteKey()
{
    static const OpensslKey key;
    return key;
}

QByteArray payload(const char *name)
{
    QByteArray content = QByteArray("ELF-ish update ") + name + '\n';
    for (int i = 0; i < 50'000; ++i)
        content.append(char((i * 31 + content.size()) & 0xff));
    return content;
}

class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(suiteKey().publicKey.size(), 44) << "openssl made no key";
        downloads = work.filePath(QStringLiteral("Downloads"));
    }

    // The fixture feed with the server's address, every file served and signed; a
    // name in `wrongSignature` is signed for other content, and one in `flipped` is
    // served with a byte changed after signing.
    void serveFeed(const QStringList &wrongSignature = {}, const QStringList &flipped = {})
    {
        QByteArray feed = readAll(QStringLiteral(ORVELO_SOURCE_DIR "/tests/updates/fixtures/appcast.xml"));
        ASSERT_FALSE(feed.isEmpty());
        feed.replace("@BASE@", server.url().toString().toUtf8());
        const std::pair<const char *, const char *> files[] = {
            {"good293", "2.9.3"}, {"old140", "1.4.0"}, {"bad2100", "2.10.0"}, {"good220", "2.2.0"}};
        for (const auto &[name, version] : files) {
            const QByteArray content = payload(name);
            const QString key = QString::fromLatin1(name);
            const QString signature = suiteKey().sign(wrongSignature.contains(key) ? content + "other" : content);
            QByteArray served = content;
            if (flipped.contains(key))
                served[served.size() / 2] = char(served.at(served.size() / 2) ^ 0x01);
            contents.insert(QString::fromLatin1(version), content);
            feed.replace(QByteArray("@SIG_") + name + '@', signature.toLatin1());
            feed.replace(QByteArray("@LEN_") + name + '@', QByteArray::number(served.size()));
            FakeServer::Response file;
            file.body = served;
            file.contentType = "application/octet-stream";
            server.on("GET", QStringLiteral("/files/%1.AppImage").arg(QString::fromLatin1(version)), file);
        }
        FakeServer::Response answer;
        answer.body = feed;
        answer.contentType = "application/rss+xml";
        server.on("GET", QStringLiteral("/downloads/appcast.xml"), answer);
    }

    Updater::Dependencies dependencies()
    {
        Updater::Dependencies deps;
        deps.network = &network;
        deps.clock = &clock;
        deps.prompts = &prompts;
        deps.publicKey = suiteKey().publicKey;
        deps.feedOrigin = server.url().toString();
        deps.runningVersion = QStringLiteral("1.5.0");
        deps.runningBuild = QStringLiteral("150");
        deps.appImage = QString();
        deps.downloadsFolder = downloads;
        deps.revealFile = [this](const QString &path) { revealed.append(path); };
        deps.restart = [this](const QString &path) { restarted.append(path); };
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

    QTemporaryDir work;
    QString downloads;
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
        {"2.10.0", "2.9.3", 1}, {"1.2", "1.2.0", 0},   {"1.2.0.1", "1.2", 1}, {"0.9", "1.0", -1},
        {"1.02", "1.2", 0},     {"3.0-beta", "3", 0}, {"10", "9", 1},         {"99999999999999999999", "1", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order);
    }
}

TEST(AppcastParsing, BrokenFeedsThrowAndIncompleteItemsAreLeftOut)
{
    EXPECT_THROW(Appcast::parse("<rss><channel><item>"), AppcastError);
    EXPECT_THROW(Appcast::parse("<html/>"), AppcastError);
    EXPECT_THROW(Appcast::parse(QByteArray(Appcast::maxFeedBytes + 1, ' ')), AppcastError);
    const QByteArray feed = R"(<rss xmlns:orvelo="https://www.orvelo.com/xml-namespaces/updates"><channel>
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

TEST_F(UpdaterTest, TheNewestItemWhoseSignatureVerifiesIsOffered)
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
    // 2.10.0 was tried first (numerically newest) and refused; older ones never fetched.
    EXPECT_EQ(requestedPaths(), (QStringList{QStringLiteral("/downloads/appcast.xml"),
                                             QStringLiteral("/files/2.10.0.AppImage"),
                                             QStringLiteral("/files/2.9.3.AppImage")}));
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

TEST_F(UpdaterTest, AFlippedByteIsRefusedAndTheAppImageStaysAsItWas)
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

    EXPECT_TRUE(prompts.offers.isEmpty());
    ASSERT_EQ(prompts.failures.size(), 1);
    EXPECT_TRUE(prompts.failures.first().startsWith(UpdaterTexts::checkFailedTitle()));
    EXPECT_EQ(readAll(appImage), QByteArray("the running version"));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Orvelo.AppImage")});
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
    const QString key = suiteKey().publicKey;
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
        EXPECT_EQ(Updater::isAllowedAddress(QUrl(QString::fromLatin1(address))), allowed) << address;

    // An enclosure on plain http elsewhere is never fetched, whatever its signature.
    const QByteArray content = payload("plain");
    const QString feed = QStringLiteral(R"(<rss xmlns:orvelo="https://www.orvelo.com/xml-namespaces/updates"><channel>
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
    UpdateChannelController channels(home.settings, home.center, clock, [allowed]() -> QCoro::Task<UpdateChannelResponse> {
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
    QFile::setPermissions(appImage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(appImage).constData(), &before), 0);

    auto deps = dependencies();
    deps.appImage = appImage;
    prompts.accept = true;
    prompts.restart = true;
    Updater updater(std::move(deps));
    checkNow(updater);

    EXPECT_EQ(prompts.install, UpdaterPrompts::Install::replaceAppImage);
    EXPECT_EQ(readAll(appImage), contents.value(QStringLiteral("2.9.3")));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(appImage).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced in place instead of renamed over";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(prompts.restartOffers, QStringList{QStringLiteral("2.9.3")});
    EXPECT_EQ(restarted, QStringList{appImage});
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Orvelo.AppImage")});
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
    UpdateInstaller::replaceFile(args.at(0), args.at(1), signature.value_or(QByteArray()), key.value_or(QByteArray()),
                                 [] {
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
                          {verified, target, suiteKey().sign(content), suiteKey().publicKey});
    ASSERT_TRUE(child.waitForLine(QStringLiteral("stage=renaming"))) << child.errors().constData();
    child.kill9();

    EXPECT_EQ(readAll(target), QByteArray("the running version"));
    // A later update starts afresh beside it.
    const auto signature = UpdateSignature::signatureFromBase64(suiteKey().sign(content));
    UpdateInstaller::replaceFile(verified, target, *signature,
                                 *UpdateSignature::publicKeyFromBase64(suiteKey().publicKey));
    EXPECT_EQ(readAll(target), content);
}

} // namespace
