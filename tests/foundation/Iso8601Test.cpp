#include "foundation/Iso8601.h"

#include <gtest/gtest.h>

TEST(Iso8601, Placeholder) { EXPECT_TRUE(parseInternetDateTime(u"2026-03-01T09:15:00Z")); }
