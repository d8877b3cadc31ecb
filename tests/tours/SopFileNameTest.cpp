#include "tours/SopFileName.h"

#include "foundation/AtomicFile.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"
#include "tours/PushDirLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

TEST(SopFileName, NamesAreTrimmedDefaultedMadeSafeAndCutToTheFileNameLimit)
{
    const QString longName(130, QChar(0x00e9)); // 260 bytes
    const QString emoji =
        QString(70, u'a') + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD").repeated(30);
    const struct
    {
        const char *why;
        QString name;
        int counter;
        QString expected;
    } cases[] = {
        {"separators", s("Order: 1/2"), 1, s("Order- 1-2.orvtour")},
        {"counter", s("Order: 1/2"), 2, s("Order- 1-2 2.orvtour")},
        {"white space trimmed", s("  \n Billing run\t"), 1, s("Billing run.orvtour")},
        {"blank", s("   "), 1, s("Untitled SOP.orvtour")},
        {"blank with counter", QString(), 2, s("Untitled SOP 2.orvtour")},
        // A leading dot would make a hidden file the library never lists.
        {"leading dot", s(".NET checklist"), 1, s("NET checklist.orvtour")},
        {"dots and blanks", s(" . .x"), 1, s("x.orvtour")},
        {"dot", s("."), 1, s("Untitled SOP.orvtour")},
        {"dot dot", s(".."), 2, s("Untitled SOP 2.orvtour")},
        // 255 bytes less the extension (8) and the replacing file's suffix (7) leave 240:
        // 120 two-byte letters.
        {"cut at a letter", longName, 1, QString(120, QChar(0x00e9)) + s(".orvtour")},
        {"cut leaves room for the counter", longName, 12,
         QString(118, QChar(0x00e9)) + s(" 12.orvtour")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const QString name = SopFileName::candidate(c.name, c.counter);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.toUtf8().size() + SopFileName::temporarySuffixBytes,
                  SopFileName::maxFileNameBytes);
    }

    // A thumbs-up with a skin tone is one character of 8 bytes: never split.
    const QString cut = SopFileName::candidate(emoji, 1);
    EXPECT_LE(cut.toUtf8().size() + SopFileName::temporarySuffixBytes,
              SopFileName::maxFileNameBytes);
    const QString base = cut.chopped(8).mid(70);
    EXPECT_EQ(base.size() % 4, 0) << qPrintable(base);
    EXPECT_EQ(base.toUtf8().size(), 168);
}

TEST(SopFileName, ReservingTakesTheNextFreeNameAndLeavesAnEmptyPlaceholder)
{
    TempHome home;
    const QString folder = home.path() + s("/SOPs");
    ASSERT_TRUE(QDir().mkpath(folder));
    put(folder + s("/Order- 1-2.orvtour"), "existing");
    // A dangling link takes its name as well: writing through it would land elsewhere.
    ASSERT_EQ(::symlink("/nonexistent/target",
                        QFile::encodeName(folder + s("/Order- 1-2 2.orvtour")).constData()),
              0);

    const QString first = SopFileName::reserve(folder, s("Order: 1/2"));
    EXPECT_EQ(QFileInfo(first).fileName(), s("Order- 1-2 3.orvtour"));
    EXPECT_EQ(QFileInfo(first).size(), 0);
    EXPECT_EQ(readFile(folder + s("/Order- 1-2.orvtour")), QByteArray("existing"));

    // Many reservations at once: each gets its own file.
    QList<QFuture<QString>> running;
    for (int i = 0; i < 8; ++i)
        running.append(
            QtConcurrent::run([folder] { return SopFileName::reserve(folder, s("Same")); }));
    QStringList taken;
    for (QFuture<QString> &future : running)
        taken.append(QFileInfo(future.result()).fileName());
    taken.sort();
    EXPECT_EQ(taken.removeDuplicates(), 0);
    EXPECT_EQ(taken.size(), 8);
    EXPECT_TRUE(taken.contains(s("Same.orvtour")));
    EXPECT_TRUE(taken.contains(s("Same 8.orvtour")));

    // Other write errors are not mistaken for a taken name.
    EXPECT_THROW(SopFileName::reserve(home.path() + s("/missing"), s("x")), FileWriteError);
}

TEST(SopFileName, WritingToAFreeNameNeverReplacesAFile)
{
    TempHome home;
    const QString folder = home.path();
    put(folder + s("/Plan.orvtour"), "mine");
    const QString written = SopFileName::writeToFree(
        folder, s("Plan"), [](const QString &path) { writeNewFile(path, "imported"); });
    EXPECT_EQ(QFileInfo(written).fileName(), s("Plan 2.orvtour"));
    EXPECT_EQ(readFile(folder + s("/Plan.orvtour")), QByteArray("mine"));
    EXPECT_EQ(readFile(written), QByteArray("imported"));
}

TEST(PushDirLocation, OnlyAFolderDirectlyInsideIncomingIsAccepted)
{
    TempHome home;
    const QString incoming = PushDirLocation::incomingDirectory();
    ASSERT_TRUE(incoming.startsWith(home.path()));
    ASSERT_TRUE(QDir().mkpath(incoming + s("/push-1/nested")));
    ASSERT_TRUE(QDir().mkpath(home.path() + s("/elsewhere/push-2")));
    put(incoming + s("/plain-file"), "x");
    const QByteArray outside = QFile::encodeName(home.path() + s("/elsewhere/push-2"));
    ASSERT_EQ(
        ::symlink(outside.constData(), QFile::encodeName(incoming + s("/link-out")).constData()),
        0);
    // A link to a folder that is inside is refused too: only the host's own folders count.
    ASSERT_EQ(::symlink(QFile::encodeName(incoming + s("/push-1")).constData(),
                        QFile::encodeName(incoming + s("/link-in")).constData()),
              0);

    EXPECT_EQ(PushDirLocation::verified(incoming + s("/push-1")),
              QDir(incoming + s("/push-1")).canonicalPath());
    EXPECT_EQ(PushDirLocation::verified(incoming + s("/push-1/nested/..")),
              QDir(incoming + s("/push-1")).canonicalPath());

    const struct
    {
        const char *why;
        QString path;
    } refused[] = {
        {"outside incoming", home.path() + s("/elsewhere/push-2")},
        {"climbs out", incoming + s("/../../../elsewhere/push-2")},
        {"incoming itself", incoming},
        {"a link out", incoming + s("/link-out")},
        {"a link in", incoming + s("/link-in")},
        {"a plain file", incoming + s("/plain-file")},
        {"nested", incoming + s("/push-1/nested")},
        {"missing", incoming + s("/push-9")},
        {"relative", s("push-1")},
        {"empty", QString()},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        QString why;
        EXPECT_EQ(PushDirLocation::verified(c.path, &why), std::nullopt);
        EXPECT_FALSE(why.isEmpty());
    }
}
