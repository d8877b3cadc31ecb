#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A throw-away HOME with its own XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME
// for the life of the object; the previous values come back on destruction.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
    QString cacheHome() const { return m_dir.path() + QStringLiteral("/.cache"); }
    QString desktop() const { return m_dir.path() + QStringLiteral("/Desktop"); }

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};
