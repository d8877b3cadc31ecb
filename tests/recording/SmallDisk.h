#pragma once

// A small RAM disk of its own for tests of what happens when the disk fills up: a tmpfs
// mounted on a temporary folder (root only) and taken down again with the test.

#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

class SmallDisk
{
public:
    explicit SmallDisk(int megabytes)
    {
        if (::geteuid() != 0) {
            m_whyNot = "mounting a small tmpfs needs root";
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
        if (!m_dir.isValid() || ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(),
                                        "tmpfs", 0, options.constData()) != 0) {
            m_whyNot = "tmpfs could not be mounted here";
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    // Why there is none, for GTEST_SKIP.
    const char *whyNot() const { return m_whyNot; }
    QString filePath(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    const char *m_whyNot = "";
};
