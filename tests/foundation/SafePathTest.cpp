#include "foundation/SafePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SafePath, SinglePathComponent)
{
    struct Case
    {
        const char *name;
        QString component;
        bool safe;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("shot-1.png"), true},
        {"unicode", QStringLiteral("Überprüfung ✓"), true},
        {"leading dot", QStringLiteral(".hidden"), true},
        {"empty", QString(), false},
        {"dot", QStringLiteral("."), false},
        {"dot dot", QStringLiteral(".."), false},
        {"slash", QStringLiteral("a/b"), false},
        {"absolute", QStringLiteral("/etc"), false},
        {"NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false},
        {"255 bytes", QString(255, u'a'), true},
        {"256 bytes", QString(256, u'a'), false},
        {"255 characters of 2 bytes", QString(255, QChar(0x00e9)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSafePathComponent(c.component), c.safe);
    }
}

TEST(SafePath, ResolveInsideStaysInTheFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path() + QStringLiteral("/tours");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/incoming")));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/elsewhere"),
                            base + QStringLiteral("/escape")));

    struct Case
    {
        const char *name;
        QString relative;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"nested", QStringLiteral("incoming/abc/metadata.json"),
         base + QStringLiteral("/incoming/abc/metadata.json")},
        {"dot segments inside", QStringLiteral("incoming/../incoming/x"),
         base + QStringLiteral("/incoming/x")},
        {"climbs out", QStringLiteral("../elsewhere/x"), std::nullopt},
        {"climbs out deeper", QStringLiteral("incoming/../../tours2/x"), std::nullopt},
        {"the folder itself", QStringLiteral("incoming/.."), std::nullopt},
        {"absolute", QStringLiteral("/etc/passwd"), std::nullopt},
        {"through a link that leaves", QStringLiteral("escape/x"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveInside(base, c.relative), c.expected);
    }
}
