#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// $XDG_DATA_DIRS pointed at one empty folder of the test's for the life of the object,
// so what the machine has installed (applications, MIME data) stays out of sight; the
// previous value comes back on destruction.
class TempDataDirs
{
public:
    TempDataDirs()
        : m_wasSet(qEnvironmentVariableIsSet("XDG_DATA_DIRS")), m_saved(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_DIRS", m_dir.path().toUtf8());
    }
    ~TempDataDirs()
    {
        if (m_wasSet)
            qputenv("XDG_DATA_DIRS", m_saved);
        else
            qunsetenv("XDG_DATA_DIRS");
    }
    TempDataDirs(const TempDataDirs &) = delete;
    TempDataDirs &operator=(const TempDataDirs &) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_wasSet;
    QByteArray m_saved;
};
