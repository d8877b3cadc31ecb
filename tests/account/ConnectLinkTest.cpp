#include "account/ConnectLink.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

const QStringList domains{QStringLiteral("orvelo.com")};

std::optional<QString> serverOf(const char *link)
{
    return ConnectLink::server(QUrl(QString::fromUtf8(link), QUrl::StrictMode), domains);
}

} // namespace

TEST(ConnectLink, ServerFromLinkAppliesTheAllowRule)
{
    const struct
    {
        const char *link;
        std::optional<QString> server;
    } rows[] = {
        {"orvelo-desktop://connect?server=https%3A%2F%2Ferp.orvelo.com",
         QStringLiteral("https://erp.orvelo.com")},
        {"ORVELO-DESKTOP://CONNECT?server=erp.orvelo.com",
         QStringLiteral("https://erp.orvelo.com")},
        {"orvelo-desktop://connect?Server=https://erp.orvelo.com", std::nullopt},
        {"orvelo-desktop://connect?other=1&server=https://a.b.c.orvelo.com/",
         QStringLiteral("https://a.b.c.orvelo.com")},
        {"orvelo-desktop://connect?server=https://orvelo.com",
         QStringLiteral("https://orvelo.com")},
        {"orvelo-desktop://connect?server=https://erp.orvelo.com:443",
         QStringLiteral("https://erp.orvelo.com:443")},
        {"orvelo-desktop://connect?server=https://erp.orvelo.com/web/login",
         QStringLiteral("https://erp.orvelo.com")},
        // This computer, over either scheme and any port.
        {"orvelo-desktop://connect?server=http://localhost:8069",
         QStringLiteral("http://localhost:8069")},
        {"orvelo-desktop://connect?server=https://127.0.0.1:8443",
         QStringLiteral("https://127.0.0.1:8443")},
        {"orvelo-desktop://connect?server=localhost:8069", QStringLiteral("http://localhost:8069")},
        // Refused.
        {"orvelo-desktop://connect?server=http://erp.orvelo.com", std::nullopt},
        {"orvelo-desktop://connect?server=https://erp.orvelo.com:8443", std::nullopt},
        {"orvelo-desktop://connect?server=https://evilorvelo.com", std::nullopt},
        {"orvelo-desktop://connect?server=https://erp.orvelo.com.evil.net", std::nullopt},
        {"orvelo-desktop://connect?server=https://user@erp.orvelo.com", std::nullopt},
        {"orvelo-desktop://connect?server=https://user:pw@erp.orvelo.com", std::nullopt},
        {"orvelo-desktop://connect?server=https://erp.orvelo.com/app", std::nullopt},
        {"orvelo-desktop://connect?server=https%3A%2F%2Ferp.orvelo.com%3Fx%3D1", std::nullopt},
        {"orvelo-desktop://connect?server=https%3A%2F%2Ferp.orvelo.com%23top", std::nullopt},
        {"orvelo-desktop://connect?server=ftp://erp.orvelo.com", std::nullopt},
        {"orvelo-desktop://connect?server=", std::nullopt},
        {"orvelo-desktop://connect", std::nullopt},
        {"orvelo-desktop://settings?server=https://erp.orvelo.com", std::nullopt},
        {"https://connect?server=https://erp.orvelo.com", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.link);
        EXPECT_EQ(serverOf(row.link), row.server);
    }
}

TEST(ConnectLink, WithoutConfiguredDomainsOnlyThisComputerPasses)
{
    EXPECT_TRUE(ConnectLink::isAllowed(QStringLiteral("http://localhost:8069"), {}));
    EXPECT_FALSE(ConnectLink::isAllowed(QStringLiteral("https://erp.orvelo.com"), {}));
}

TEST(ConnectLink, BuiltLinksCarryTheAddressUnchangedAndParseBack)
{
    for (const QString &server :
         {QStringLiteral("https://erp.orvelo.com"), QStringLiteral("http://localhost:8069")}) {
        SCOPED_TRACE(server.toStdString());
        const std::optional<QUrl> link = ConnectLink::link(server);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->scheme(), QStringLiteral("orvelo-desktop"));
        EXPECT_EQ(link->host(), QStringLiteral("connect"));
        EXPECT_EQ(ConnectLink::server(*link, domains), server);
    }
    // A value with its own query characters stays one item.
    const std::optional<QUrl> odd =
        ConnectLink::link(QStringLiteral("https://x.orvelo.com/?a=1&b=2"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(QUrlQuery(*odd).queryItems().size(), 1);
    EXPECT_EQ(QUrlQuery(*odd).queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded),
              QStringLiteral("https://x.orvelo.com/?a=1&b=2"));
}

TEST(ConnectLink, SameServerIgnoresCaseAndWhatNormalisingRemoves)
{
    const struct
    {
        QString a, b;
        bool same;
    } rows[] = {
        {QStringLiteral("https://ERP.orvelo.com/"), QStringLiteral("erp.orvelo.com"), true},
        {QStringLiteral("https://erp.orvelo.com/web/login"),
         QStringLiteral("https://erp.orvelo.com"), true},
        {QStringLiteral("https://erp.orvelo.com"), QStringLiteral("https://crm.orvelo.com"), false},
        {QStringLiteral("http://erp.orvelo.com"), QStringLiteral("https://erp.orvelo.com"), false},
        {QString(), QString(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE((row.a + u' ' + row.b).toStdString());
        EXPECT_EQ(ConnectLink::sameServer(row.a, row.b), row.same);
    }
}
