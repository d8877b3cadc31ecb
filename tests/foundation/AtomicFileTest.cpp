#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(AtomicFile, CreatesFoldersReplacesContentAndKeepsItPrivate)
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/a/b/state.json");

    writeFileAtomically(path, "first, and longer than the second");
    writeFileAtomically(path, "second");

    EXPECT_EQ(readAll(path), QByteArray("second"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFileDevice::Permissions());
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(root.path() + QStringLiteral("/a/b")).entryList(QDir::Files),
              QStringList{QStringLiteral("state.json")});
}

TEST(AtomicFile, FailureThrowsAndLeavesTheOldContent)
{
    QTemporaryDir root;
    const QString blocker = root.path() + QStringLiteral("/plain-file");
    writeFileAtomically(blocker, "keep me");

    // A regular file where a folder is needed makes the write impossible, even as root.
    EXPECT_THROW(writeFileAtomically(blocker + QStringLiteral("/child.json"), "x"), FileWriteError);
    EXPECT_EQ(readAll(blocker), QByteArray("keep me"));
}
