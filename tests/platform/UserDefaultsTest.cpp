#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Writes `count` keys "<prefix>-<i>" = i, one write at a time, into the file given.
ORVELO_TEST_CHILD(writeDefaults)
{
    UserDefaults defaults(args.at(0));
    const int count = args.at(2).toInt();
    for (int i = 0; i < count; ++i)
        defaults.set(args.at(1) + u'-' + QString::number(i), qlonglong(i));
    return 0;
}

class UserDefaultsTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("conf/defaults.plist")); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UserDefaultsTest, TwoStoresOnOneFileSeeEachOthersWritesAndLoseNone)
{
    UserDefaults gui(path());
    UserDefaults host(path());

    gui.set(QStringLiteral("odoo_url"), QStringLiteral("https://a.example"));
    EXPECT_EQ(host.string(QStringLiteral("odoo_url")), QStringLiteral("https://a.example"));

    // host's cached copy is stale until it reads again; its write must still keep gui's key.
    gui.set(QStringLiteral("odoo_db"), QStringLiteral("prod"));
    host.set(QStringLiteral("connected_user_name"), QStringLiteral("Ada"));
    EXPECT_EQ(gui.string(QStringLiteral("connected_user_name")), QStringLiteral("Ada"));
    EXPECT_EQ(host.string(QStringLiteral("odoo_db")), QStringLiteral("prod"));

    host.remove(QStringLiteral("odoo_db"));
    EXPECT_FALSE(gui.contains(QStringLiteral("odoo_db")));
}

TEST_F(UserDefaultsTest, ConcurrentWriterProcessesKeepEveryKey)
{
    UserDefaults reader(path());
    reader.set(QStringLiteral("before"), true);

    // Two processes race to add 40 keys each; the lock must serialise their writes.
    QProcess a, b;
    const QString exe = QCoreApplication::applicationFilePath();
    a.start(exe, {QStringLiteral("--orvelo-child"), QStringLiteral("writeDefaults"), path(),
                  QStringLiteral("a"), QStringLiteral("40")});
    b.start(exe, {QStringLiteral("--orvelo-child"), QStringLiteral("writeDefaults"), path(),
                  QStringLiteral("b"), QStringLiteral("40")});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    ASSERT_EQ(a.exitCode(), 0);
    ASSERT_EQ(b.exitCode(), 0);

    const QVariantMap all = reader.dictionaryRepresentation();
    EXPECT_EQ(all.size(), 81);
    EXPECT_EQ(all.value(QStringLiteral("a-39")), QVariant(qlonglong(39)));
    EXPECT_EQ(all.value(QStringLiteral("b-0")), QVariant(qlonglong(0)));
    EXPECT_EQ(all.value(QStringLiteral("before")), QVariant(true));
}

TEST_F(UserDefaultsTest, PlainReadsConvertLikeUserDefaults)
{
    UserDefaults defaults(path());
    struct Case
    {
        const char *name;
        QVariant stored; // invalid: absent
        bool asBool;
        qint64 asInteger;
        std::optional<QString> asString;
    };
    const Case cases[] = {
        {"absent", QVariant(), false, 0, std::nullopt},
        {"true", true, true, 1, std::nullopt},
        {"false", false, false, 0, std::nullopt},
        {"integer", qlonglong(42), true, 42, QStringLiteral("42")},
        {"zero", qlonglong(0), false, 0, QStringLiteral("0")},
        {"real", 2.75, true, 2, QStringLiteral("2.75")},
        {"text YES", QStringLiteral("YES"), true, 0, QStringLiteral("YES")},
        {"text no", QStringLiteral("no"), false, 0, QStringLiteral("no")},
        {"text with number", QStringLiteral(" 12abc"), true, 12, QStringLiteral(" 12abc")},
        {"text 0", QStringLiteral("0"), false, 0, QStringLiteral("0")},
        {"data", QByteArray("x"), false, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            defaults.set(QStringLiteral("k"), c.stored);
        else
            defaults.remove(QStringLiteral("k"));
        EXPECT_EQ(defaults.boolValue(QStringLiteral("k")), c.asBool);
        EXPECT_EQ(defaults.integer(QStringLiteral("k")), c.asInteger);
        EXPECT_EQ(defaults.string(QStringLiteral("k")), c.asString);
    }
}

TEST_F(UserDefaultsTest, RemovingAKeyThatIsNotThereLeavesTheFileAsItIs)
{
    // The file itself, not its name: a write replaces it with a new one.
    const auto inode = [this]() -> ino_t {
        struct stat info {};
        return ::stat(QFile::encodeName(path()).constData(), &info) == 0 ? info.st_ino : 0;
    };

    UserDefaults defaults(path());
    defaults.remove(QStringLiteral("anthropic_api_key"));
    EXPECT_FALSE(QFile::exists(path())) << "nothing to remove creates no file";

    defaults.set(QStringLiteral("appearance"), QStringLiteral("Dark"));
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    defaults.remove(QStringLiteral("anthropic_api_key"));
    EXPECT_EQ(inode(), written);

    // What another store wrote since this one last read is still removed.
    UserDefaults other(path());
    other.set(QStringLiteral("anthropic_api_key"), QStringLiteral("old"));
    defaults.remove(QStringLiteral("anthropic_api_key"));
    EXPECT_FALSE(UserDefaults(path()).contains(QStringLiteral("anthropic_api_key")));
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("appearance")), QStringLiteral("Dark"));
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndReplacedOnTheNextWrite)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile damaged(path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("bplist00 this is not really one");
    damaged.close();

    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.contains(QStringLiteral("anything")));
    defaults.set(QStringLiteral("appearance"), QStringLiteral("Dark"));

    EXPECT_TRUE(QFile::exists(path() + QStringLiteral(".damaged")));
    UserDefaults fresh(path());
    EXPECT_EQ(fresh.string(QStringLiteral("appearance")), QStringLiteral("Dark"));
}

TEST_F(UserDefaultsTest, RefusesValuesAPropertyListCannotHold)
{
    UserDefaults defaults(path());
    defaults.set(QStringLiteral("ok"), true);
    defaults.set(QStringLiteral("bad"), QVariant::fromValue(QPoint(1, 2)));
    EXPECT_FALSE(defaults.contains(QStringLiteral("bad")));
    EXPECT_TRUE(UserDefaults(path()).boolValue(QStringLiteral("ok")));
}
