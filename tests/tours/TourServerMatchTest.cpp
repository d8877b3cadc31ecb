#include "tours/TourServerMatch.h"

#include "support/Utf8.h"
#include "tours/TourLocalMetadata.h"

#include <gtest/gtest.h>

TEST(TourServerMatchTest, IdentityIsTheNormalisedAddressAndDatabase)
{
    const struct
    {
        const char *address;
        const char *database;
        const char *identity;
    } cases[] = {
        {"https://erp.example.com", "main", "https://erp.example.com|main"},
        {"https://erp.example.com/", "main", "https://erp.example.com|main"},
        {"https://erp.example.com/odoo", "main", "https://erp.example.com|main"},
        {"  erp.example.com/odoo/ ", "main", "https://erp.example.com|main"},
        {"https://erp.example.com", "", "https://erp.example.com|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(TourServerMatch(s(c.address), s(c.database)).identity(), s(c.identity));
    }
}

TEST(TourServerMatchTest, DecidesWhichToursBelongToTheServer)
{
    const struct
    {
        const char *name;
        std::optional<QString> server;
        const char *url;
        const char *address;
        const char *database;
        bool owns;
    } cases[] = {
        {"same key", s("https://erp.example.com|main"), "https://other.example.org/x",
         "https://erp.example.com", "main", true},
        {"same key, address with slash", s("https://erp.example.com|main"), "",
         "https://erp.example.com/", "main", true},
        {"same key, address with /odoo", s("https://erp.example.com|main"), "",
         "https://erp.example.com/odoo", "main", true},
        // The key decides even when the url's host would match.
        {"other key", s("https://erp.example.com|staging"), "https://erp.example.com/odoo",
         "https://erp.example.com", "main", false},
        {"other server", s("https://crm.example.com|main"), "https://erp.example.com/odoo",
         "https://erp.example.com", "main", false},
        {"no key, host in other case", std::nullopt, "https://ERP.Example.COM/odoo/sales",
         "https://erp.example.com/odoo", "main", true},
        {"no key, other database", std::nullopt, "https://erp.example.com/odoo",
         "https://erp.example.com", "staging", true},
        {"no key, other host", std::nullopt, "https://crm.example.com/odoo",
         "https://erp.example.com", "main", false},
        {"no key, empty url", std::nullopt, "", "https://erp.example.com", "main", true},
        {"no key, unparsable url", std::nullopt, "http://[::1", "https://erp.example.com", "main",
         true},
        {"no key, url without host", std::nullopt, "about:blank", "https://erp.example.com", "main",
         true},
        {"empty key counts as none", s(""), "https://erp.example.com/x", "https://erp.example.com",
         "main", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TourLocalMetadata tour;
        tour.odooTourServer = c.server;
        tour.url = s(c.url);
        EXPECT_EQ(TourServerMatch(s(c.address), s(c.database)).owns(tour), c.owns);
    }
}
