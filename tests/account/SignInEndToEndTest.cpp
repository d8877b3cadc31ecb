#include "account/AuthCodeExchange.h"
#include "account/AuthGate.h"
#include "account/AvatarService.h"
#include "settings/KeychainStore.h"
#include "account/LoginView.h"
#include "account/OrveloAuthService.h"
#include "app/AccountWiring.h"
#include "app/IncomingURLInbox.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowAccountViews.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/BrowserRecorder.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "ui/FocusableTextField.h"
#include "ui/OVButton.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrlQuery>

namespace {

// SHA-256 and URL-safe Base64 by Python's standard library: nothing of ours.
QString s256ByPython(const QString &verifier)
{
    const ToolRun run =
        runTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import base64, hashlib, sys\n"
                                "digest = hashlib.sha256(sys.stdin.buffer.read()).digest()\n"
                                "print(base64.urlsafe_b64encode(digest).rstrip(b'=').decode())")},
                verifier.toUtf8());
    return run.exitCode == 0 ? QString::fromLatin1(run.output).trimmed() : QString();
}

QString secretToolLookup()
{
    const ToolRun run =
        runTool(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("service"), KeychainStore::service,
                 QStringLiteral("account"), KeychainStore::apiKeyAccount});
    return QString::fromUtf8(run.output).trimmed();
}

QByteArray pngBytes()
{
    return pngOf({8, 8}, Qt::darkCyan);
}

// Files under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString &root, const QByteArray &needle)
{
    QStringList found;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(file.fileName());
    }
    return found;
}

} // namespace

// The whole road: the address typed on the sign-in screen, the browser opened through
// the desktop, the server's callback handed over like a later launch's link, the PKCE
// exchange checked by the server with Python, the key in the Secret Service.
TEST(SignInEndToEnd, BrowserSignInAgainstTheFakeServer)
{
    TempHome home;
    BrowserRecorder browser;
    LogCapture logs;

    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    const std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
    KeychainStore keychain(*secrets);
    keychain.remove(KeychainStore::apiKeyAccount);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    SettingsCredentialStore credentials(settings);
    AuthGate gate(credentials, center);
    QNetworkAccessManager network;

    const QString apiKey = QStringLiteral("key-") +
                           QString::number(QCoreApplication::applicationPid()) +
                           QStringLiteral("-a1b2c3d4e5");
    FakeServer server;
    const QString base = server.url().toString() + QStringLiteral("/erp");
    QString expectedChallenge, receivedVerifier, receivedCode;
    server.on("POST", QStringLiteral("/erp") + AuthCodeExchange::tokenPath,
              [&](const FakeServer::Request &request) {
                  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
                  receivedVerifier = body.value(u"code_verifier").toString();
                  receivedCode = body.value(u"code").toString();
                  if (s256ByPython(receivedVerifier) != expectedChallenge)
                      return FakeServer::Response::json(R"({"error":"PKCE check failed"})", 400);
                  return FakeServer::Response::json(
                      QJsonDocument(
                          QJsonObject{{QStringLiteral("api_key"), apiKey},
                                      {QStringLiteral("user_name"), QStringLiteral("Ada Lovelace")},
                                      {QStringLiteral("db"), QStringLiteral("main")}})
                          .toJson());
              });
    server.on("GET", QStringLiteral("/erp") + AvatarService::avatarPath,
              [](const FakeServer::Request &) {
                  FakeServer::Response response;
                  response.body = pngBytes();
                  response.contentType = "image/png";
                  return response;
              });

    QList<std::optional<MainSection>> openedSections;
    AccountServices::Dependencies dependencies;
    dependencies.settings = &settings;
    dependencies.notifications = &center;
    dependencies.network = &network;
    dependencies.gate = &gate;
    dependencies.openMainWindow = [&](std::optional<MainSection> section) {
        openedSections.append(section);
    };
    MainWindowAccountViews views;
    IncomingURLInbox inbox(center);
    const std::unique_ptr<AccountServices> account = wireAccountServices(dependencies, views);
    QCoreApplication::processEvents();

    // Sign-in screen: type the address, log in.
    std::unique_ptr<QWidget> login(views.makeLoginView(nullptr));
    login->show();
    auto *field = login->findChild<FocusableTextField *>(QStringLiteral("serverField"));
    auto *edit = qobject_cast<QPlainTextEdit *>(field->control());
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClicks(edit, base + QStringLiteral("/web/login"));
    login->findChild<OVButton *>(QStringLiteral("loginButton"))->click();
    EXPECT_TRUE(account->auth().isAuthorizing());
    EXPECT_EQ(field->text(), base) << "the field shows the address being signed in to";

    const std::optional<QUrl> page = browser.waitForURL();
    ASSERT_TRUE(page) << "the browser was never opened";
    EXPECT_EQ(page->path(), QStringLiteral("/erp/orvelo_capture/app_login"));
    const QUrlQuery pageQuery(*page);
    const QString state = pageQuery.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    expectedChallenge =
        pageQuery.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    EXPECT_EQ(pageQuery.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    EXPECT_EQ(pageQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("orvelo-desktop://auth-callback"));

    // The server sends the browser back; a later launch hands the link over.
    const QString code = QStringLiteral("code-7c1f");
    inbox.receive({QStringLiteral("orvelo-desktop://auth-callback?state=") + state +
                   QStringLiteral("&code=") + code + QStringLiteral("&db=main")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.isLoggedIn(); }, 15000))
        << account->auth().lastError().value_or(QStringLiteral("(no error)")).toStdString();

    EXPECT_EQ(receivedCode, code);
    EXPECT_FALSE(account->auth().lastError());
    EXPECT_EQ(secretToolLookup(), apiKey);
    EXPECT_EQ(defaults.string(SettingsKeys::odooUrl), base);
    EXPECT_EQ(defaults.string(SettingsKeys::odooDb), QStringLiteral("main"));
    EXPECT_EQ(defaults.string(SettingsKeys::connectedUserName), QStringLiteral("Ada Lovelace"));

    // Signing in fetched the picture with the new key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account->avatar().image().isNull(); }, 15000));
    const auto requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().headers.value("authorization"), "Bearer " + apiKey.toUtf8());

    // Neither the key nor the verifier or code is written to a file or a log line.
    EXPECT_TRUE(filesContaining(home.path(), apiKey.toUtf8()).isEmpty());
    // The fake server's own request dump (qt.httpserver) is the server side, not ours.
    QStringList ours = logs.lines();
    ours.removeIf([](const QString &line) { return line.startsWith(u"qt.httpserver"); });
    const QString logged = ours.join(u'\n');
    EXPECT_FALSE(logged.contains(apiKey)) << ours.filter(apiKey).join(u'\n').toStdString();
    EXPECT_FALSE(logged.contains(receivedVerifier));
    EXPECT_FALSE(logged.contains(code));

    login.reset();
    settings.logout();
    EXPECT_TRUE(secretToolLookup().isEmpty());
}
