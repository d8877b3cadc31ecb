#include "account/AccountFixture.h"
#include "account/AuthCodeExchange.h"
#include "account/OrveloAuthService.h"
#include "account/Pkce.h"
#include "support/AwaitTask.h"
#include "support/FakeServer.h"

#include <functional>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using Items = QList<std::pair<QString, QString>>;

QUrl callback(const Items &items)
{
    QUrl url(QStringLiteral("orvelo-desktop://auth-callback"));
    QUrlQuery query;
    for (const auto &[name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QString tokenPath(const QString &prefix = {})
{
    return prefix + AuthCodeExchange::tokenPath;
}

class BrowserSignInTest : public ::testing::Test, protected AccountFixture
{
protected:
    BrowserSignInTest()
    {
        defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://old.example.com"));
        defaults.set(SettingsKeys::odooDb, QStringLiteral("olddb"));
    }

    // Starts a sign-in against the fake server; the state and challenge the browser got.
    std::pair<QString, QString> begin(const QString &server)
    {
        auth.beginLogin(server);
        if (opened.isEmpty())
            return {};
        const QUrlQuery query(opened.last());
        return {query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded),
                query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded)};
    }

    QList<FakeServer::Request> exchanges() const
    {
        QList<FakeServer::Request> found;
        const QList<FakeServer::Request> all = server.requests();
        for (const auto &request : all) {
            if (request.path.endsWith(AuthCodeExchange::tokenPath))
                found.append(request);
        }
        return found;
    }

    void expectNothingStored()
    {
        EXPECT_TRUE(storedKey().isEmpty());
        EXPECT_EQ(stored(SettingsKeys::odooUrl), QStringLiteral("https://old.example.com"));
        EXPECT_EQ(stored(SettingsKeys::odooDb), QStringLiteral("olddb"));
        EXPECT_FALSE(gate.isLoggedIn());
        EXPECT_FALSE(auth.isAuthorizing());
        EXPECT_FALSE(auth.pendingServerURL());
    }

    FakeServer server;
    QList<QUrl> opened;
    OrveloAuthService auth{settings, &network, [this](const QUrl &url) {
                               opened.append(url);
                               return true;
                           }};
};

} // namespace

TEST_F(BrowserSignInTest, FailedCallbacksEndInTheirMessageAndStoreNothing)
{
    using Respond = std::optional<FakeServer::Response>;
    const struct
    {
        const char *name;
        std::function<Items(const QString &state)> items;
        Respond answer;
        QString message;
        int exchanges;
    } rows[] = {
        {"state mismatch",
         [](const QString &) {
             return Items{{QStringLiteral("state"), QStringLiteral("forged")},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         std::nullopt, OrveloAuthService::stateMismatchMessage, 0},
        {"missing code",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state}};
         },
         std::nullopt, OrveloAuthService::missingParametersMessage, 0},
        {"missing state",
         [](const QString &) {
             return Items{{QStringLiteral("code"), QStringLiteral("c")}};
         },
         std::nullopt, OrveloAuthService::missingParametersMessage, 0},
        {"portal user refused",
         [](const QString &state) {
             return Items{{QStringLiteral("error"), QStringLiteral("portal_user")},
                          {QStringLiteral("state"), state}};
         },
         std::nullopt,
         QStringLiteral("This account can't be used with Orvelo Desktop. Log in with your company "
                        "staff account, or ask your administrator for one."),
         0},
        {"no employee refused",
         [](const QString &state) {
             return Items{{QStringLiteral("error"), QStringLiteral("no_employee")},
                          {QStringLiteral("state"), state}};
         },
         std::nullopt,
         QStringLiteral("Your account isn't linked to an employee yet, so Orvelo Desktop can't "
                        "track your time. Ask your administrator to link it, then log in again."),
         0},
        {"refusal with a foreign state is judged like any callback",
         [](const QString &) {
             return Items{{QStringLiteral("error"), QStringLiteral("portal_user")},
                          {QStringLiteral("state"), QStringLiteral("other")}};
         },
         std::nullopt, OrveloAuthService::missingParametersMessage, 0},
        {"server message",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         FakeServer::Response::json(R"({"message":"Code expired"})", 400),
         QStringLiteral("Code expired"), 1},
        {"server error text",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         FakeServer::Response::json(R"({"error":"invalid_grant"})", 400),
         QStringLiteral("invalid_grant"), 1},
        {"module missing whatever the body",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         FakeServer::Response::json(R"({"message":"nope"})", 404),
         AuthCodeExchange::moduleMissingMessage, 1},
        {"401 without text",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         FakeServer::Response::json("<html>", 401), QStringLiteral("Login failed"), 1},
        {"500 without text",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         FakeServer::Response::json("{}", 500), QStringLiteral("HTTP error 500"), 1},
        {"empty api key",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), QStringLiteral("c")}};
         },
         FakeServer::Response::json(R"({"api_key":""})"),
         QStringLiteral("Server did not return an API key"), 1},
        {"empty code passes the presence test, then fails",
         [](const QString &state) {
             return Items{{QStringLiteral("state"), state}, {QStringLiteral("code"), QString()}};
         },
         std::nullopt, QStringLiteral("Server URL, login, and password are required"), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRoutes();
        server.clearRequests();
        if (row.answer)
            server.on("POST", tokenPath(), *row.answer);
        const auto [state, challenge] = begin(server.url().toString());
        ASSERT_FALSE(state.isEmpty());
        EXPECT_TRUE(auth.isAuthorizing());

        awaitTask(auth.handleCallback(callback(row.items(state))));

        EXPECT_EQ(auth.lastError(), row.message);
        EXPECT_EQ(exchanges().size(), row.exchanges);
        expectNothingStored();
    }
}

TEST_F(BrowserSignInTest,
       SuccessStoresTheConnectionBeforeTheKeyAndNeverPairsAnOldKeyWithTheNewServer)
{
    FakeServer other;
    signIn(other.url().toString(), QStringLiteral("key-of-the-other-server"),
           QStringLiteral("Old"));
    ASSERT_TRUE(gate.isLoggedIn());

    const QString db = QStringLiteral("ops & sales=1#x");
    QString receivedDbItem, receivedBodyDb;
    int dbItems = 0;
    server.on("POST", tokenPath(), [&](const FakeServer::Request &request) {
        receivedDbItem = request.query.queryItemValue(QStringLiteral("db"), QUrl::FullyDecoded);
        dbItems = int(request.query.queryItems().size());
        receivedBodyDb = QJsonDocument::fromJson(request.body).object().value(u"db").toString();
        return FakeServer::Response::json(
            R"({"api_key":"new-key","user_name":"Ada Lovelace","db":"ops & sales=1#x"})");
    });

    // Every moment the connection changes, the stored address and key must belong together.
    const QString newServer = server.url().toString();
    QStringList mismatches;
    center.observe(SettingsStore::connectionChangedNotification, &center, [&](const QVariantMap &) {
        if (stored(SettingsKeys::odooUrl) == newServer &&
            settings.apiKey() == QStringLiteral("key-of-the-other-server"))
            mismatches.append(QStringLiteral("old key with the new server"));
    });
    QString urlAtSignIn, dbAtSignIn;
    int signIns = 0;
    gate.onLoggedIn = [&] {
        ++signIns;
        urlAtSignIn = stored(SettingsKeys::odooUrl);
        dbAtSignIn = stored(SettingsKeys::odooDb);
    };

    const auto [state, challenge] = begin(newServer + QStringLiteral("/"));
    EXPECT_EQ(auth.pendingServerURL(), newServer);
    // The typed address stays in memory until the exchange succeeds.
    EXPECT_EQ(stored(SettingsKeys::odooUrl), other.url().toString());

    awaitTask(auth.handleCallback(callback({{QStringLiteral("state"), state},
                                            {QStringLiteral("code"), QStringLiteral("one-time")},
                                            {QStringLiteral("db"), db}})));

    EXPECT_FALSE(auth.lastError());
    EXPECT_FALSE(auth.isAuthorizing());
    EXPECT_EQ(receivedDbItem, db);
    EXPECT_EQ(dbItems, 1) << "the database name must not add query items";
    EXPECT_EQ(receivedBodyDb, db);
    EXPECT_EQ(storedKey(), QStringLiteral("new-key"));
    EXPECT_EQ(stored(SettingsKeys::odooUrl), newServer);
    EXPECT_EQ(stored(SettingsKeys::odooDb), db);
    EXPECT_EQ(stored(SettingsKeys::connectedUserName), QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(u',').toStdString();
    // Signed out when the old key went, signed in once the whole connection was there.
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(urlAtSignIn, newServer);
    EXPECT_EQ(dbAtSignIn, db);
    for (const auto &request : other.requests())
        EXPECT_FALSE(request.headers.value("authorization").contains("new-key"));
}

TEST_F(BrowserSignInTest, KeyringFailureRestoresThePreviousConnectionAndSaysWhy)
{
    server.on("POST", tokenPath(),
              FakeServer::Response::json(R"({"api_key":"k","user_name":"U"})"));
    const auto [state, challenge] = begin(server.url().toString());
    secrets.unavailable = true;

    awaitTask(auth.handleCallback(callback(
        {{QStringLiteral("state"), state}, {QStringLiteral("code"), QStringLiteral("c")}})));

    EXPECT_EQ(
        auth.lastError(),
        QStringLiteral(
            "The system keyring is unavailable or locked, so the API key could not be saved."));
    EXPECT_EQ(stored(SettingsKeys::connectedUserName), QString());
    expectNothingStored();
}

TEST_F(BrowserSignInTest, CancelEndsTheAttemptEvenWhenItsExchangeIsUnderWay)
{
    server.on("POST", tokenPath(), FakeServer::Response::json(R"({"api_key":"k"})"));

    // Cancelled while the browser is out: its callback later finds nothing to finish.
    auto [state, challenge] = begin(server.url().toString());
    auth.cancelLogin();
    EXPECT_FALSE(auth.isAuthorizing());
    EXPECT_FALSE(auth.lastError());
    awaitTask(auth.handleCallback(callback(
        {{QStringLiteral("state"), state}, {QStringLiteral("code"), QStringLiteral("c")}})));
    EXPECT_EQ(exchanges().size(), 0);
    EXPECT_FALSE(auth.lastError());
    expectNothingStored();

    // Cancelled while the code is being exchanged: the answer is dropped.
    std::tie(state, challenge) = begin(server.url().toString());
    QCoro::Task<> running = auth.handleCallback(callback(
        {{QStringLiteral("state"), state}, {QStringLiteral("code"), QStringLiteral("c")}}));
    auth.cancelLogin();
    awaitTask(std::move(running));
    EXPECT_EQ(exchanges().size(), 1);
    EXPECT_FALSE(auth.lastError());
    expectNothingStored();
}

TEST_F(BrowserSignInTest, ASecondSignInMakesTheFirstCallbackFailAndThenNothingIsPending)
{
    const auto [firstState, firstChallenge] = begin(server.url().toString());
    const auto [secondState, secondChallenge] = begin(server.url().toString());
    EXPECT_NE(firstState, secondState);
    EXPECT_NE(firstChallenge, secondChallenge);

    awaitTask(auth.handleCallback(callback(
        {{QStringLiteral("state"), firstState}, {QStringLiteral("code"), QStringLiteral("c")}})));
    EXPECT_EQ(auth.lastError(), OrveloAuthService::stateMismatchMessage);
    awaitTask(auth.handleCallback(callback(
        {{QStringLiteral("state"), secondState}, {QStringLiteral("code"), QStringLiteral("c")}})));
    EXPECT_EQ(auth.lastError(), OrveloAuthService::stateMismatchMessage);
    EXPECT_EQ(exchanges().size(), 0);
    expectNothingStored();
}

TEST_F(BrowserSignInTest, UnusableAddressesAndBrowsersAreReportedWithoutStartingAnAttempt)
{
    for (const QString &address : {QString(), QStringLiteral("   "), QStringLiteral("https://")}) {
        SCOPED_TRACE(address.toStdString());
        auth.beginLogin(address);
        EXPECT_EQ(auth.lastError(), OrveloAuthService::invalidServerMessage);
        EXPECT_FALSE(auth.isAuthorizing());
        EXPECT_FALSE(auth.pendingServerURL());
    }
    EXPECT_TRUE(opened.isEmpty());

    OrveloAuthService noBrowser(settings, &network, [](const QUrl &) { return false; });
    noBrowser.beginLogin(QStringLiteral("erp.example.com"));
    EXPECT_EQ(noBrowser.lastError(), OrveloAuthService::browserFailedMessage);
    EXPECT_FALSE(noBrowser.isAuthorizing());
    EXPECT_FALSE(noBrowser.pendingServerURL());
}
