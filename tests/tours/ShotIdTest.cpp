#include "tours/ShotId.h"

#include <gtest/gtest.h>

#include <QString>

TEST(ShotIdTest, AcceptsOnlyOneSafeNameOfLettersMarksAndDigits)
{
    const QString e = QString::fromUtf8("e\u0301"); // e + combining acute: one character
    const struct
    {
        const char *name;
        QString id;
        bool valid;
    } cases[] = {
        {"uuid", QStringLiteral("6F1C2B7E-0D3A-4C55-9E21-7B8A9C0D1E2F"), true},
        {"underscore and digits", QStringLiteral("shot_01"), true},
        {"Cyrillic", QString::fromUtf8("снимок"), true},
        {"Han", QString::fromUtf8("截图"), true},
        {"Arabic-Indic digits", QString::fromUtf8("٣٤"), true},
        {"combining mark", e, true},
        {"letter outside the BMP", QString::fromUtf8("\U00020000"), true},
        {"64 characters", QString(64, u'a'), true},
        {"64 characters with marks", e.repeated(64), true},
        {"65 characters", QString(65, u'a'), false},
        {"65 characters with marks", e.repeated(65), false},
        {"empty", QString(), false},
        {"parent", QStringLiteral(".."), false},
        {"dot", QStringLiteral("."), false},
        {"climbs out", QStringLiteral("../../x"), false},
        {"slash", QStringLiteral("a/b"), false},
        {"backslash", QStringLiteral("a\\b"), false},
        {"extension", QStringLiteral("a.png"), false},
        {"space", QStringLiteral("a b"), false},
        {"NUL", QString::fromUtf8("a\0b", 3), false},
        {"newline", QStringLiteral("a\nb"), false},
        {"fullwidth solidus", QString::fromUtf8("a\uFF0Fb"), false},
        {"emoji", QString::fromUtf8("\U0001F600"), false},
        {"lone surrogate", QString(QChar(0xD800)) + u'a', false},
        // 64 characters, but "<id>.plist" would not fit a file name.
        {"64 characters of 4 bytes", QString::fromUtf8("\U00020000").repeated(64), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidShotId(c.id), c.valid);
    }
}
