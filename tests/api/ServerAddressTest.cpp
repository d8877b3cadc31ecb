#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

struct NormalizeCase
{
    const char *name;
    QString input;
    QString expected;
};

} // namespace

TEST(ServerAddress, NormalizesTypedAddresses)
{
    const NormalizeCase cases[] = {
        {"spaces around", s("  erp.example.com  "), s("https://erp.example.com")},
        {"line breaks around", s("\nerp.example.com\r\n"), s("https://erp.example.com")},
        {"login page", s("erp.example.com/web/login/"), s("https://erp.example.com")},
        {"odoo then web", s("https://erp.example.com/odoo/web"), s("https://erp.example.com")},
        {"web then login", s("https://erp.example.com/web/login/web"),
         s("https://erp.example.com")},
        {"database manager", s("https://erp.example.com/web/database/manager"),
         s("https://erp.example.com")},
        {"fragment kept", s("http://erp.example.com/web#home"),
         s("http://erp.example.com/web#home")},
        {"local port", s("localhost:8069/odoo"), s("http://localhost:8069")},
        {"loopback selector", s("127.0.0.1:8069/web/database/selector"),
         s("http://127.0.0.1:8069")},
        {"ipv6 loopback", s("[::1]:8069"), s("http://[::1]:8069")},
        {"suffix case kept", s("erp.example.com/Web"), s("https://erp.example.com/Web")},
        {"blank", s("   "), QString()},
        {"empty", QString(), QString()},
        {"plain localhost", s("localhost"), s("http://localhost")},
        {"loopback range", s("127.4.5.6"), s("http://127.4.5.6")},
        {"typed http kept", s("http://erp.example.com/"), s("http://erp.example.com")},
        {"typed https kept", s("https://localhost:8069"), s("https://localhost:8069")},
        {"inner space kept", s("erp.example .com"), s("https://erp.example .com")},
        {"port and path", s("erp.example.com:8443/odoo/"), s("https://erp.example.com:8443")},
        {"capital scheme not matched", s("HTTP://erp.example.com"),
         s("https://HTTP://erp.example.com")},
        // Names that only begin like this computer's are remote hosts.
        {"localhost prefix", s("localhost.attacker.example"),
         s("https://localhost.attacker.example")},
        {"localhost suffix", s("localhostx:8069"), s("https://localhostx:8069")},
        {"loopback prefix", s("127.0.0.1.attacker.example"),
         s("https://127.0.0.1.attacker.example")},
        {"loopback out of range", s("127.0.0.256"), s("https://127.0.0.256")},
        {"loopback too short", s("127.1"), s("https://127.1")},
        {"ipv6 prefix", s("[::1].attacker.example"), s("https://[::1].attacker.example")},
        {"user info hides host", s("localhost@attacker.example"),
         s("https://localhost@attacker.example")},
        {"port not numeric", s("localhost:80.attacker.example"),
         s("https://localhost:80.attacker.example")},
        {"capital localhost", s("LOCALHOST:8069"), s("https://LOCALHOST:8069")},
    };
    for (const NormalizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdooAPIClient::normalizeServerURL(c.input), c.expected);
    }
}

TEST(ServerAddress, JoinsAddressPathAndDatabase)
{
    struct Case
    {
        const char *name;
        QString address;
        QString database;
        QString path;
        QByteArray expected; // fully encoded
    };
    const Case cases[] = {
        {"trailing slash", s("https://erp.example.com/"), QString(),
         s("/api/v1/orvelo_capture/projects"),
         "https://erp.example.com/api/v1/orvelo_capture/projects"},
        {"slashes both ends", s("//https://erp.example.com///"), QString(), s("/api/x"),
         "https://erp.example.com/api/x"},
        {"database added", s("https://erp.example.com"), s("prod"), s("/api/x"),
         "https://erp.example.com/api/x?db=prod"},
        {"database after own query", s("https://erp.example.com/"), s("prod"),
         s("/api/v1/orvelo_capture/recorded_tour?limit=20"),
         "https://erp.example.com/api/v1/orvelo_capture/recorded_tour?limit=20&db=prod"},
        {"server subpath kept", s("https://erp.example.com/odoo"), s("prod"), s("/api/x"),
         "https://erp.example.com/odoo/api/x?db=prod"},
        // Delimiters in the name stay inside the one "db" value.
        {"hostile database", s("https://erp.example.com"), s("a&admin=1#x+y=z w"),
         s("/api/x?limit=2"),
         "https://erp.example.com/api/x?limit=2&db=a%26admin%3D1%23x%2By%3Dz%20w"},
        {"unicode database", s("https://erp.example.com"), s("société"), s("/api/x"),
         "https://erp.example.com/api/x?db=soci%C3%A9t%C3%A9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = OdooAPIClient::endpointURL(c.address, c.database, c.path);
        EXPECT_EQ(url.toEncoded(), c.expected);
    }

    const QUrl hostile = OdooAPIClient::endpointURL(s("https://erp.example.com"),
                                                    s("a&admin=1#x+y"), s("/api/x?limit=2"));
    EXPECT_EQ(hostile.fragment(), QString());
    const QUrlQuery query(hostile);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue(s("db"), QUrl::FullyDecoded), s("a&admin=1#x+y"));
}

TEST(ServerAddress, RefusesAddressesThatAreNoURL)
{
    const QString cases[] = {
        s("erp.example.com"),      // no scheme: would not name a server
        s("https://exa mple.com"), // space in the host
        s("https://erp.example.com:99999"),
        s("https://"),                 // no host
        s(" https://erp.example.com"), // only "/" is trimmed here
    };
    for (const QString &address : cases) {
        SCOPED_TRACE(address.toStdString());
        try {
            OdooAPIClient::endpointURL(address, s("prod"), s("/api/x"));
            ADD_FAILURE() << "accepted";
        } catch (const OdooError &error) {
            EXPECT_EQ(error.kind(), OdooError::Kind::InvalidURL);
        }
    }
}

TEST(ServerAddress, LoginBounceIsJudgedOnThePathAlone)
{
    const struct
    {
        const char *url;
        bool bounce;
    } cases[] = {
        {"https://erp.example.com/web/login", true},
        {"https://erp.example.com/web/login?redirect=%2Fapi", true},
        {"https://erp.example.com/web/loginx", true},
        {"https://erp.example.com/web/Login", false},
        {"https://erp.example.com/api/v1/x?next=/web/login", false},
        {"https://erp.example.com/odoo/web/login", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OdooAPIClient::isLoginBounce(QUrl(s(c.url))), c.bounce);
    }
}

TEST(ServerAddress, RedirectsMayCarryTheKeyOnlyWithinTheOrigin)
{
    const struct
    {
        const char *from;
        const char *to;
        bool same;
    } cases[] = {
        {"https://erp.example.com/api/x", "https://erp.example.com/web/login", true},
        {"https://erp.example.com/api/x", "https://ERP.example.com:443/y", true},
        {"http://127.0.0.1:8069/api", "http://127.0.0.1:8069/z", true},
        {"https://erp.example.com/api/x", "http://erp.example.com/api/x", false},
        {"http://erp.example.com/api/x", "https://erp.example.com/api/x", false},
        {"https://erp.example.com/api/x", "https://erp.example.com:8443/api/x", false},
        {"https://erp.example.com/api/x", "https://evil.example/api/x", false},
        {"https://erp.example.com/api/x", "https://erp.example.com.evil.example/api/x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(OdooAPIClient::isSameOrigin(QUrl(s(c.from)), QUrl(s(c.to))), c.same);
    }
}

TEST(ServerAddress, QueryValuesAreEncoded)
{
    EXPECT_EQ(
        OdooAPIClient::pathWithQuery(
            s("/api/x"), {{s("date"), s("2026-03-01T09:00:00+02:00")}, {s("site_id"), s("4&x=1")}}),
        s("/api/x?date=2026-03-01T09%3A00%3A00%2B02%3A00&site_id=4%26x%3D1"));
    EXPECT_EQ(OdooAPIClient::pathWithQuery(s("/api/x?a=1"), {{s("b"), s("2")}}),
              s("/api/x?a=1&b=2"));
    EXPECT_EQ(OdooAPIClient::pathWithQuery(s("/api/x"), {}), s("/api/x"));
}
