#include "foundation/Iso8601.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char *name;
    const char16_t *text;
    bool fractionalAllowed;
    const char16_t *expectedUtc; // nullptr: must be rejected
};

const ParseCase parseCases[] = {
    {"utc", u"2026-03-01T09:15:00Z", false, u"2026-03-01T09:15:00.000Z"},
    {"positive offset", u"2026-03-01T09:15:00+02:00", false, u"2026-03-01T07:15:00.000Z"},
    {"negative offset crosses midnight", u"2026-03-01T22:30:00-05:30", false,
     u"2026-03-02T04:00:00.000Z"},
    {"leap day", u"2024-02-29T00:00:00Z", false, u"2024-02-29T00:00:00.000Z"},
    {"year boundary", u"2026-12-31T23:59:59-01:00", false, u"2027-01-01T00:59:59.000Z"},
    {"fraction when allowed", u"2024-05-01T08:00:00.123Z", true, u"2024-05-01T08:00:00.123Z"},
    {"fraction by default", u"2024-05-01T08:00:00.123Z", false, nullptr},
    {"empty fraction", u"2024-05-01T08:00:00.Z", true, nullptr},
    {"no zone", u"2024-05-01T08:00:00", false, nullptr},
    {"blank instead of T", u"2024-05-01 08:00:00Z", false, nullptr},
    {"lower-case t", u"2024-05-01t08:00:00Z", false, nullptr},
    {"lower-case z", u"2024-05-01T08:00:00z", false, nullptr},
    {"no seconds", u"2024-05-01T08:00Z", false, nullptr},
    {"offset without colon", u"2024-05-01T08:00:00+0200", false, nullptr},
    {"not a leap year", u"2023-02-29T00:00:00Z", false, nullptr},
    {"hour 24", u"2024-05-01T24:00:00Z", false, nullptr},
    {"month 13", u"2024-13-01T00:00:00Z", false, nullptr},
    {"trailing text", u"2024-05-01T08:00:00Zjunk", false, nullptr},
    {"non-ASCII digit", u"2024-05-01T08:00:0\u0661Z", false, nullptr},
    {"empty", u"", false, nullptr},
};

} // namespace

TEST(Iso8601, ParsesOnlyStrictInternetDateTimes)
{
    for (const ParseCase &c : parseCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseInternetDateTime(QStringView(c.text), c.fractionalAllowed);
        if (!c.expectedUtc) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
        EXPECT_EQ(parsed->toString(Qt::ISODateWithMs), QString::fromUtf16(c.expectedUtc));
    }
}

TEST(Iso8601, FormatsUtcWholeSecondsWithZ)
{
    const QDateTime local(QDate(2026, 3, 1), QTime(10, 15, 0, 987), QTimeZone(3600));
    EXPECT_EQ(formatInternetDateTime(local), QStringLiteral("2026-03-01T09:15:00Z"));

    const auto back = parseInternetDateTime(formatInternetDateTime(local));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toSecsSinceEpoch(), local.toSecsSinceEpoch());
}
