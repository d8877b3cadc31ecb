// Counts read as English: only exactly one takes the singular, zero and 21 the plural.

#include "foundation/CountedNoun.h"

#include <gtest/gtest.h>

TEST(CountedNounTest, OnlyExactlyOneTakesTheSingular)
{
    struct Case
    {
        const char16_t *singular;
        const char16_t *plural; // empty: an "s" is added
        const char *forms[4];   // 0, 1, 2, 21
    };
    const Case cases[] = {
        {u"step", u"", {"0 steps", "1 step", "2 steps", "21 steps"}},
        {u"screenshot", u"", {"0 screenshots", "1 screenshot", "2 screenshots", "21 screenshots"}},
        {u"SOP", u"", {"0 SOPs", "1 SOP", "2 SOPs", "21 SOPs"}},
        {u"window", u"", {"0 windows", "1 window", "2 windows", "21 windows"}},
        {u"recording", u"", {"0 recordings", "1 recording", "2 recordings", "21 recordings"}},
        {u"item", u"", {"0 items", "1 item", "2 items", "21 items"}},
        {u"photo", u"", {"0 photos", "1 photo", "2 photos", "21 photos"}},
        {u"markup change",
         u"",
         {"0 markup changes", "1 markup change", "2 markup changes", "21 markup changes"}},
        {u"entry", u"entries", {"0 entries", "1 entry", "2 entries", "21 entries"}},
    };
    const qint64 counts[] = {0, 1, 2, 21};
    for (const Case &c : cases) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(QString::fromUtf16(c.singular).toStdString() + " x" +
                         std::to_string(counts[i]));
            EXPECT_EQ(countedNoun(counts[i], c.singular, c.plural).toStdString(), c.forms[i]);
        }
    }
}
