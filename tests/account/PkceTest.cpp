#include "account/Pkce.h"

#include "account/OrveloAuthService.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

TEST(Pkce, ChallengeMatchesTheRfc7636AppendixBVector)
{
    EXPECT_EQ(Pkce::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, TokensAreFortyThreeUrlSafeCharactersAndNeverRepeat)
{
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString token = Pkce::randomURLSafeToken();
        EXPECT_TRUE(shape.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(Pkce, SignInPageKeepsTheServerSubPathAndListsItsFourItemsInOrder)
{
    const struct
    {
        const char *name;
        QString server;
        QString expectedPrefix;
    } rows[] = {
        {"plain host", QStringLiteral("https://erp.example.com"),
         QStringLiteral("https://erp.example.com/orvelo_capture/app_login?")},
        {"port", QStringLiteral("http://localhost:8069"),
         QStringLiteral("http://localhost:8069/orvelo_capture/app_login?")},
        {"sub-path", QStringLiteral("https://example.com/erp"),
         QStringLiteral("https://example.com/erp/orvelo_capture/app_login?")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QUrl> page = OrveloAuthService::signInPageURL(
            row.server, QStringLiteral("st-ate_1"), QStringLiteral("ch-al_2"));
        ASSERT_TRUE(page);
        const QString text = page->toString(QUrl::FullyEncoded);
        EXPECT_TRUE(text.startsWith(row.expectedPrefix)) << text.toStdString();
        const QList<std::pair<QString, QString>> items =
            QUrlQuery(*page).queryItems(QUrl::FullyDecoded);
        const QList<std::pair<QString, QString>> expected = {
            {QStringLiteral("state"), QStringLiteral("st-ate_1")},
            {QStringLiteral("code_challenge"), QStringLiteral("ch-al_2")},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("redirect_uri"), QStringLiteral("orvelo-desktop://auth-callback")},
        };
        EXPECT_EQ(items, expected);
    }
}
