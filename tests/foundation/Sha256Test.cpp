#include "foundation/Sha256.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TEST(Sha256Test, KnownDigests)
{
    // FIPS 180-2, appendix B.1, and the digest of nothing.
    EXPECT_EQ(sha256Hex(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256Hex("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// A file larger than the read chunk, and not a multiple of it, against sha256sum.
TEST(Sha256Test, LargeFileMatchesSha256sum)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 state = 2463534242u;
        for (int i = 0; i < 100; ++i) {
            for (char &byte : block) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                byte = char(state);
            }
            ASSERT_EQ(file.write(block), block.size());
        }
        ASSERT_EQ(file.write("tail"), 4);
    }

    QProcess tool;
    tool.start(QStringLiteral("sha256sum"), {path});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QString expected = QString::fromLatin1(tool.readAllStandardOutput()).section(u' ', 0, 0);
    ASSERT_EQ(expected.size(), 64);

    EXPECT_EQ(sha256HexOfFile(path), expected);
}

TEST(Sha256Test, UnreadableFileThrows)
{
    QTemporaryDir folder;
    EXPECT_THROW(sha256HexOfFile(folder.filePath(QStringLiteral("missing"))), Sha256Error);
    EXPECT_THROW(sha256HexOfFile(folder.path()), Sha256Error);
}
