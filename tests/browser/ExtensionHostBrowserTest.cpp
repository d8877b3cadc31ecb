#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "support/BusMonitor.h"
#include "support/BusTestServer.h"
#include "support/FakeServer.h"
#include "support/QStringPrinting.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "tours/PushDirLocation.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

// Readable failure messages for the texts compared below.
static void PrintTo(const QJsonValue &value, std::ostream *out)
{
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}
static void PrintTo(const QJsonObject &object, std::ostream *out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
static void PrintTo(const QJsonArray &array, std::ostream *out)
{
    *out << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// The companion extension as a real Chromium runs it: the application installs its
// native-messaging manifest, the browser loads a test extension whose origin the
// settings pair, and the extension's service worker talks to the host the browser
// starts from that manifest. Everything the extension heard comes back as one POST.
namespace {

const QString appExecutable = QStringLiteral(ORVELO_APP_EXECUTABLE);
const QString extensionFixture =
    QStringLiteral(ORVELO_SOURCE_DIR "/tests/fixtures/extension-host-test");
const QString builtInOrigin =
    QStringLiteral("chrome-extension://kplbmadgfljmppdpfafmfmdkijpinjhh/");
// Stored as the API key: the server sees it, nothing the extension or the logs get may.
const QString sentinelKey = QStringLiteral("sentinel-key-R7vq2-must-stay-in-the-host");
const QString pushId = QStringLiteral("browser-push-1");
const QString smallEndpoint = QStringLiteral("/api/v1/orvelo_capture/probe");
const QString largeEndpoint = QStringLiteral("/api/v1/orvelo_capture/large");
const QByteArray smallBody = R"({"probe": "answer", "items": [1, 2, 3]})";

// The id Chromium gives an unpacked extension with a "key": the first 32 hex digits of
// the SHA-256 of the DER public key, each digit 0-f written as a letter a-p.
QString extensionIdOf(const QString &manifestPath)
{
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import base64, hashlib, json, sys\n"
                                "key = base64.b64decode(json.load(open(sys.argv[1]))['key'])\n"
                                "digits = hashlib.sha256(key).hexdigest()[:32]\n"
                                "print(''.join(chr(ord('a') + int(d, 16)) for d in digits))"),
                 manifestPath});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QString::fromLatin1(run.output).trimmed();
}

QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool copyFlatFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files)) {
        if (!QFile::copy(entry.filePath(), to + u'/' + entry.fileName()))
            return false;
    }
    return true;
}

bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": a zombie has ended, whether or not the browser reaped it yet.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

// Processes of the application started for an extension origin.
// Browser tests run side by side, each on a desktop with a bus of its own: a host
// belongs to this test when it was started with this test's session bus.
bool onThisSessionBus(qint64 pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return false;
    const QByteArray own = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return environ.readAll().split('\0').contains(own);
}

QList<qint64> hostProcesses()
{
    const QString app = QFileInfo(appExecutable).canonicalFilePath();
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != app)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains("chrome-extension://") && isRunning(pid) &&
            onThisSessionBus(pid))
            found.append(pid);
    }
    return found;
}

// A string value of a notification heard on the bus: the string that follows its key.
QString stringAfter(const BusMonitor::Signal &signal, const QString &key)
{
    const qsizetype at = signal.strings.indexOf(key);
    return at >= 0 && at + 1 < signal.strings.size() ? signal.strings.at(at + 1) : QString();
}

class ExtensionHostBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        secrets = makeSystemSecretStore();
        keychain = std::make_unique<KeychainStore>(*secrets);
    }

    void TearDown() override
    {
        stopBrowser();
        keychain->remove(KeychainStore::apiKeyAccount);
    }

    // Signed in to the fake server, terms accepted, the test extension paired unless
    // `pairedId` is empty.
    void seedSettings(const QString &pairedId)
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
        defaults.set(SettingsKeys::odooUrl,
                     signInAddress.isEmpty() ? server.url().toString() : signInAddress);
        defaults.set(SettingsKeys::odooDb, QStringLiteral("browserdb"));
        defaults.set(SettingsKeys::connectedUserName, QStringLiteral("Browser Tester"));
        if (!pairedId.isEmpty())
            defaults.set(SettingsKeys::chromeExtensionId, pairedId);
        keychain->set(sentinelKey, KeychainStore::apiKeyAccount);
    }

    static QProcessEnvironment loggingEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvelo.*=true"));
        return environment;
    }

    // Starts the application in the GUI role, waits for the manifest it writes at set-up
    // and quits it again.
    void runGuiOnceFor(const QString &manifestPath)
    {
        QProcess app;
        app.setProcessEnvironment(loggingEnvironment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(appExecutable, {});
        ASSERT_TRUE(app.waitForStarted(10000));
        QByteArray output;
        const bool launched = QTest::qWaitFor(
            [&] {
                output += app.readAll();
                return output.contains("Launched") && QFile::exists(manifestPath);
            },
            60000);
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(15000)) << output.toStdString();
        output += app.readAll();
        ASSERT_TRUE(launched) << output.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
    }

    void startBrowser(const QString &userDataDir, const QString &extensionDir)
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        ASSERT_FALSE(chromium.isEmpty()) << "chromium is not installed (scripts/setup installs it)";
        QStringList arguments{
            QStringLiteral("--headless=new"),
            QStringLiteral("--user-data-dir=") + userDataDir,
            QStringLiteral("--load-extension=") + extensionDir,
            QStringLiteral("--password-store=basic"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--no-default-browser-check"),
            // Only the loopback fake server is reached: no update checks, no service
            // calls, no name resolved.
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--no-pings"),
            QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
        };
        // Chromium refuses to run as root inside its own sandbox.
        if (::geteuid() == 0)
            arguments.append(QStringLiteral("--no-sandbox"));
        arguments.append(QStringLiteral("about:blank"));
        browser.setProcessEnvironment(loggingEnvironment());
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.start(chromium, arguments);
        ASSERT_TRUE(browser.waitForStarted(10000));
    }

    enum class Pairing { Paired, NotPaired };

    // Copies the test extension and writes its config, seeds the settings, lets the GUI
    // write the manifest where this browser profile looks for it, starts the browser
    // and returns once the extension has reported.
    void runExchange(Pairing pairing, const QString &mode = QStringLiteral("full"))
    {
        ASSERT_NO_FATAL_FAILURE(prepareExtension(mode));
        seedSettings(pairing == Pairing::Paired ? testId : QString());

        const QString userDataDir = home.configHome() + QStringLiteral("/chromium");
        ASSERT_TRUE(QDir().mkpath(userDataDir));
        const QString manifestPath =
            userDataDir + QStringLiteral("/NativeMessagingHosts/com.orvelo.capture.json");
        ASSERT_NO_FATAL_FAILURE(runGuiOnceFor(manifestPath));
        const QJsonObject manifest = readJsonObject(manifestPath);
        EXPECT_EQ(QFileInfo(manifest.value(QStringLiteral("path")).toString()).canonicalFilePath(),
                  QFileInfo(appExecutable).canonicalFilePath());
        const QString testOrigin = QStringLiteral("chrome-extension://") + testId + u'/';
        const QJsonArray origins = pairing == Pairing::Paired
                                       ? QJsonArray{builtInOrigin, testOrigin}
                                       : QJsonArray{builtInOrigin};
        EXPECT_EQ(manifest.value(QStringLiteral("allowed_origins")).toArray(), origins);

        ASSERT_NO_FATAL_FAILURE(browseUntilReported(userDataDir));
    }

    // Starts the browser on `userDataDir` and returns once the extension has reported.
    void browseUntilReported(const QString &userDataDir)
    {
        monitor.emplace();
        ASSERT_NO_FATAL_FAILURE(startBrowser(userDataDir, extensionDir));
        (void)QTest::qWaitFor(
            [&] {
                if (whileWaiting)
                    whileWaiting();
                return !transcriptBody.isEmpty() || browser.state() == QProcess::NotRunning;
            },
            120000);
        ASSERT_FALSE(transcriptBody.isEmpty()) << browserOutput().right(20000).toStdString();
    }

    void stopBrowser()
    {
        if (browser.state() == QProcess::NotRunning)
            return;
        browser.terminate();
        if (!browser.waitForFinished(10000)) {
            browser.kill();
            browser.waitForFinished(5000);
        }
    }

    // A copy of the test extension configured for `mode`, and the fake server's answers.
    void prepareExtension(const QString &mode)
    {
        extensionDir = home.path() + QStringLiteral("/extension");
        ASSERT_TRUE(copyFlatFolder(extensionFixture, extensionDir));
        testId = extensionIdOf(extensionDir + QStringLiteral("/manifest.json"));
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^[a-p]{32}$")).match(testId).hasMatch())
            << testId.toStdString();

        server.on("GET", smallEndpoint, FakeServer::Response::json(smallBody));
        server.on(
            "GET", largeEndpoint,
            FakeServer::Response::json("{\"blob\": \"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}"));
        server.on("POST", QStringLiteral("/transcript"),
                  [this](const FakeServer::Request &request) {
                      // The extension keeps its port open until this answer, so the host still
                      // runs.
                      transcriptBody = request.body;
                      hostsWhileReporting = hostProcesses();
                      return FakeServer::Response::json("{}");
                  });
        QFile config(extensionDir + QStringLiteral("/config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(QJsonObject{
                                       {QStringLiteral("reportUrl"),
                                        server.url().toString() + QStringLiteral("/transcript")},
                                       {QStringLiteral("smallEndpoint"), smallEndpoint},
                                       {QStringLiteral("largeEndpoint"), largeEndpoint},
                                       {QStringLiteral("mode"), mode},
                                   })
                         .toJson());
        config.close();
    }

    QByteArray browserOutput() { return browserLog += browser.readAll(); }

    TempHome home;
    FakeServer server;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<KeychainStore> keychain;
    std::optional<BusMonitor> monitor;
    QProcess browser;
    QByteArray browserLog;
    QString extensionDir;
    QString testId;
    QByteArray transcriptBody;
    QList<qint64> hostsWhileReporting;
    // Where the settings say the desktop is signed in; empty: the fake server.
    QString signInAddress;
    // Runs again and again while the browser works.
    std::function<void()> whileWaiting;
};

TEST_F(ExtensionHostBrowserTest, TheExtensionReachesTheDesktopThroughChromium)
{
    ASSERT_NO_FATAL_FAILURE(runExchange(Pairing::Paired));
    EXPECT_FALSE(hostsWhileReporting.isEmpty())
        << "no host process ran while the extension reported";

    const QJsonObject transcript = QJsonDocument::fromJson(transcriptBody).object();
    ASSERT_FALSE(transcript.isEmpty()) << transcriptBody.left(2000).toStdString();
    EXPECT_EQ(transcript.value(QStringLiteral("extensionId")).toString(), testId);
    // A host that went away or a script that broke leaves nothing below worth checking.
    ASSERT_FALSE(transcript.contains(QStringLiteral("failure")))
        << transcriptBody.left(4000).toStdString();
    ASSERT_TRUE(transcript.value(QStringLiteral("disconnectError")).isNull())
        << transcriptBody.left(4000).toStdString() << browserOutput().right(20000).toStdString();
    QMap<QString, QJsonObject> answers;
    QMap<QString, qint64> answeredAfter;
    for (const QJsonValue &step : transcript.value(QStringLiteral("steps")).toArray()) {
        const QString name = step[QStringLiteral("name")].toString();
        answers.insert(name, step[QStringLiteral("answer")].toObject());
        answeredAfter.insert(name, step[QStringLiteral("answeredAfterMs")].toInteger(-1));
    }
    for (const char *name :
         {"connection", "screenshot", "small_api", "large_api", "connection_after_large",
          "dictation", "record_begin", "record_step", "record_finalize"}) {
        EXPECT_FALSE(answers.value(QLatin1String(name)).isEmpty()) << "no answer to " << name;
    }

    // Signed in and paired: the connection without the key, before and after a refused answer.
    for (const char *name : {"connection", "connection_after_large"}) {
        SCOPED_TRACE(name);
        const QJsonObject connection = answers.value(QLatin1String(name));
        EXPECT_EQ(connection.value(QStringLiteral("connected")), QJsonValue(true));
        EXPECT_EQ(connection.value(QStringLiteral("server_url")).toString(),
                  server.url().toString());
        EXPECT_EQ(connection.value(QStringLiteral("db")).toString(), QStringLiteral("browserdb"));
        EXPECT_EQ(connection.value(QStringLiteral("user_name")).toString(),
                  QStringLiteral("Browser Tester"));
        EXPECT_FALSE(connection.contains(QStringLiteral("api_key")));
    }

    // A JPEG of the first display at half its size.
    const QJsonObject screenshot = answers.value(QStringLiteral("screenshot"));
    EXPECT_EQ(screenshot.value(QStringLiteral("source")).toString(),
              QStringLiteral("desktop_capture"));
    const QByteArray jpeg =
        QByteArray::fromBase64(screenshot.value(QStringLiteral("image")).toString().toLatin1());
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF")) << "not a JPEG";
    const QImage shot = QImage::fromData(jpeg, "JPEG");
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize screenPixels = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_EQ(shot.size(), QSize(screenPixels.width() / 2, screenPixels.height() / 2));

    // The proxy answers with the server's body and sends the desktop's key to the server only.
    const QJsonObject small = answers.value(QStringLiteral("small_api"));
    EXPECT_EQ(small.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(small.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(small.value(QStringLiteral("body")).toObject(),
              QJsonDocument::fromJson(smallBody).object());
    bool sawSmallRequest = false;
    for (const FakeServer::Request &request : server.requests()) {
        if (request.path != smallEndpoint)
            continue;
        sawSmallRequest = true;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("db")), QStringLiteral("browserdb"));
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + sentinelKey.toUtf8());
    }
    EXPECT_TRUE(sawSmallRequest);

    // An answer the browser would refuse as a frame is replaced, and the port stays open.
    const QJsonObject large = answers.value(QStringLiteral("large_api"));
    EXPECT_EQ(large.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(large.value(QStringLiteral("error")).toString(),
              QStringLiteral("response_too_large"));

    // No GUI instance acknowledges a dictation start.
    EXPECT_EQ(answers.value(QStringLiteral("dictation")).value(QStringLiteral("error")).toString(),
              QStringLiteral("gui_not_running"));
    EXPECT_GE(answeredAfter.value(QStringLiteral("dictation")), 500);
    EXPECT_LT(answeredAfter.value(QStringLiteral("dictation")), 5000);

    // The recording arrives as a push folder the GUI could take over.
    const QJsonObject begin = answers.value(QStringLiteral("record_begin"));
    EXPECT_EQ(begin.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(begin.value(QStringLiteral("pushId")).toString(), pushId);
    const QJsonObject step = answers.value(QStringLiteral("record_step"));
    EXPECT_EQ(step.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(step.value(QStringLiteral("stepRef")).toString(), QStringLiteral("client-1"));
    const QJsonObject finalize = answers.value(QStringLiteral("record_finalize"));
    EXPECT_EQ(finalize.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(finalize.value(QStringLiteral("pushId")).toString(), pushId);

    const QString pushDir = PushDirLocation::incomingDirectory() + u'/' + pushId;
    const QJsonObject metadata = readJsonObject(pushDir + QStringLiteral("/metadata.json"));
    QStringList keys = metadata.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("description"), QStringLiteral("name"),
                                 QStringLiteral("pushId"), QStringLiteral("steps"),
                                 QStringLiteral("summary"), QStringLiteral("url")}));
    EXPECT_EQ(metadata.value(QStringLiteral("pushId")).toString(), pushId);
    EXPECT_EQ(metadata.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://erp.example/odoo"));
    EXPECT_EQ(metadata.value(QStringLiteral("name")).toString(), QStringLiteral("Browser tour"));
    EXPECT_EQ(metadata.value(QStringLiteral("summary")).toString(),
              QStringLiteral("Saves a record"));
    EXPECT_EQ(metadata.value(QStringLiteral("description")).toString(),
              QStringLiteral("Recorded by the test extension"));
    EXPECT_EQ(
        metadata.value(QStringLiteral("steps")).toArray(),
        (QJsonArray{QJsonObject{{QStringLiteral("shotId"), QStringLiteral("shot-1")},
                                {QStringLiteral("trigger"), QStringLiteral("button.o_form_save")},
                                {QStringLiteral("content"), QStringLiteral("Save the record")}}}));
    const QString png = pushDir + QStringLiteral("/originals/shot-1.png");
    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly)) << png.toStdString();
    const QByteArray pngBytes = pngFile.readAll();
    EXPECT_TRUE(pngBytes.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(pngBytes, "PNG").size(), QSize(32, 24));
    EXPECT_TRUE(PushDirLocation::verified(pushDir).has_value());

    // The extension disconnected after its report: the host ends and says so once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (qint64 pid : hostsWhileReporting) {
                if (isRunning(pid))
                    return false;
            }
            return true;
        },
        15000))
        << "the host process outlived the disconnect";
    EXPECT_TRUE(monitor->waitFor(QStringLiteral("extensionActivity"), QStringLiteral("inactive")));
    QTest::qWait(500);
    const QList<BusMonitor::Signal> heard = monitor->signals_();
    int alive = 0;
    int inactive = 0;
    bool pushReady = false;
    QList<BusMonitor::Signal> activity;
    for (const BusMonitor::Signal &signal : heard) {
        if (signal.member == QStringLiteral("extensionActivity")) {
            activity.append(signal);
            const QString state = stringAfter(signal, QStringLiteral("state"));
            inactive += state == QStringLiteral("inactive");
            if (state == QStringLiteral("alive")) {
                ++alive;
                EXPECT_EQ(stringAfter(signal, QStringLiteral("origin")), testId);
            }
        }
        if (signal.member == QStringLiteral("tourPushReady")) {
            pushReady = true;
            EXPECT_EQ(stringAfter(signal, QStringLiteral("pushId")), pushId);
            EXPECT_EQ(QFileInfo(stringAfter(signal, QStringLiteral("path"))).canonicalFilePath(),
                      QFileInfo(pushDir).canonicalFilePath());
        }
    }
    EXPECT_GE(alive, 1);
    EXPECT_TRUE(pushReady);
    EXPECT_EQ(inactive, 1);
    ASSERT_FALSE(activity.isEmpty());
    EXPECT_EQ(stringAfter(activity.last(), QStringLiteral("state")), QStringLiteral("inactive"));

    // The key went to the server and nowhere else: not to the extension, not to the bus,
    // not into the host's log, which reaches the browser's standard error.
    EXPECT_TRUE(browserOutput().contains("com.orvelo.capture.NativeMessaging: "))
        << "the host's log did not reach the browser's output";
    const QByteArray secret = sentinelKey.toUtf8();
    EXPECT_FALSE(transcriptBody.contains(secret));
    EXPECT_FALSE(browserOutput().contains(secret));
    for (const BusMonitor::Signal &signal : heard) {
        for (const QString &text : signal.strings)
            EXPECT_FALSE(text.contains(sentinelKey)) << signal.member.toStdString();
    }
}

// The manifest lists only the published extension: the browser itself refuses to start
// the host for any other, so nothing of the desktop is reachable from it.
// The browser reads manifests from "NativeMessagingHosts" of its user-data folder; each
// channel has its own folder. The application writes where such a folder is, and a
// sandboxed build's folder, whose browser cannot start the host, gets none.
TEST_F(ExtensionHostBrowserTest, EachChannelsUserDataFolderFindsTheHostASandboxedOneDoesNot)
{
    ASSERT_NO_FATAL_FAILURE(prepareExtension(QStringLiteral("connect")));
    seedSettings(testId);
    const struct
    {
        QString userDataDir;
        bool reachesTheHost;
    } rows[] = {
        {home.configHome() + QStringLiteral("/google-chrome-unstable"), true},
        {home.configHome() + QStringLiteral("/vivaldi"), true},
        {home.configHome() + QStringLiteral("/BraveSoftware/Brave-Browser-Nightly"), true},
        {home.path() + QStringLiteral("/.var/app/org.chromium.Chromium/config/chromium"), false},
    };
    for (const auto &row : rows)
        ASSERT_TRUE(QDir().mkpath(row.userDataDir));
    ASSERT_NO_FATAL_FAILURE(runGuiOnceFor(
        rows[0].userDataDir + QStringLiteral("/NativeMessagingHosts/com.orvelo.capture.json")));

    for (const auto &row : rows) {
        SCOPED_TRACE(row.userDataDir.toStdString());
        transcriptBody.clear();
        ASSERT_NO_FATAL_FAILURE(browseUntilReported(row.userDataDir));
        stopBrowser();
        const QJsonObject transcript = QJsonDocument::fromJson(transcriptBody).object();
        const QJsonArray steps = transcript.value(QStringLiteral("steps")).toArray();
        ASSERT_EQ(steps.size(), 1) << transcriptBody.left(2000).toStdString();
        const QJsonValue answer = steps.first().toObject().value(QStringLiteral("answer"));
        if (row.reachesTheHost) {
            EXPECT_EQ(answer.toObject().value(QStringLiteral("type")).toString(),
                      QStringLiteral("connection_response"))
                << transcriptBody.left(2000).toStdString();
        } else {
            EXPECT_TRUE(answer.isNull());
            EXPECT_TRUE(transcript.value(QStringLiteral("disconnectError"))
                            .toString()
                            .contains(QStringLiteral("not found"), Qt::CaseInsensitive))
                << transcriptBody.left(2000).toStdString();
        }
    }
}

TEST_F(ExtensionHostBrowserTest, AnExtensionThatIsNotPairedCannotStartTheHost)
{
    ASSERT_NO_FATAL_FAILURE(runExchange(Pairing::NotPaired));

    const QJsonObject transcript = QJsonDocument::fromJson(transcriptBody).object();
    EXPECT_EQ(transcript.value(QStringLiteral("extensionId")).toString(), testId);
    EXPECT_TRUE(transcript.value(QStringLiteral("disconnectError"))
                    .toString()
                    .contains(QStringLiteral("forbidden"), Qt::CaseInsensitive))
        << transcriptBody.left(4000).toStdString();
    EXPECT_TRUE(transcript.value(QStringLiteral("received")).toArray().isEmpty());
    EXPECT_TRUE(hostsWhileReporting.isEmpty());
    EXPECT_TRUE(hostProcesses().isEmpty());
    EXPECT_EQ(monitor->count(QStringLiteral("extensionActivity"), QStringLiteral("alive")), 0);
    for (const FakeServer::Request &request : server.requests())
        EXPECT_NE(request.path, smallEndpoint);
}

} // namespace

TEST_F(ExtensionHostBrowserTest, TheExtensionWatchesAChatChannelOnTheServersBus)
{
    BusTestServer bus;
    ASSERT_TRUE(bus.isListening());
    signInAddress = bus.url().toString();
    // Once the host has subscribed to the channel, the server announces a new message in it.
    bool pushed = false;
    whileWaiting = [&] {
        if (pushed)
            return;
        for (const QJsonObject &frame : bus.frames()) {
            if (frame.value(QStringLiteral("event_name")).toString() ==
                QStringLiteral("subscribe")) {
                bus.pushRaw(
                    QStringLiteral(R"([{"id":1007,"message":{"type":"discuss.channel/new_message",)"
                                   R"("payload":{"id":7}}}])"));
                pushed = true;
                return;
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(runExchange(Pairing::Paired, QStringLiteral("chat")));
    EXPECT_TRUE(pushed);

    const QJsonObject transcript = QJsonDocument::fromJson(transcriptBody).object();
    QList<QJsonObject> received;
    for (const QJsonValue &entry : transcript.value(QStringLiteral("received")).toArray())
        received.append(entry.toObject().value(QStringLiteral("message")).toObject());
    const auto has = [&received](const QJsonObject &wanted) { return received.contains(wanted); };
    EXPECT_TRUE(has(QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_bus_state")},
                                {QStringLiteral("connected"), true}}))
        << transcriptBody.toStdString();
    EXPECT_TRUE(has(QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_subscribe_ack")},
                                {QStringLiteral("channel_id"), 7},
                                {QStringLiteral("ok"), true}}));
    EXPECT_TRUE(has(QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_event")},
                                {QStringLiteral("channel_id"), 7}}))
        << transcriptBody.toStdString();
    // The last channel dropped closes the bus normally.
    const std::optional<QJsonObject> closed = bus.waitFor(QStringLiteral("close"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value(QStringLiteral("code")).toInt(), 1000);
}
