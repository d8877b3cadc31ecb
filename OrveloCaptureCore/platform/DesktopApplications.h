#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop's applications as freedesktop desktop entries: which one opens web links,
// which are installed, and launching one with an address.
namespace DesktopApplications {

struct Entry
{
    QString desktopId; // "brave-browser.desktop"
    QString file;      // its absolute path
    QString name;      // the entry's Name, what the user sees in menus
};

// The desktop id of the default handler of https links, as xdg-mime answers it;
// nothing when there is none or xdg-mime cannot be run.
std::optional<QString> defaultWebBrowserId();

// Every application entry under "applications" of $XDG_DATA_HOME and then
// $XDG_DATA_DIRS, by desktop id (a subfolder's "/" becomes "-"); for an id found more
// than once the earlier folder wins. Only file paths: reading them is readEntry's.
QMap<QString, QString> applicationFiles();
QMap<QString, QString> applicationFiles(const QStringList &folders);

// The keys of the file's [Desktop Entry] group with their values unescaped; other
// groups (actions, extensions) are never read and nothing is executed. Nothing when
// the file cannot be read. Reads at most the first 256 KiB.
std::optional<QHash<QString, QString>> readMainGroup(const QString &file);

// The entry at `file` under `desktopId`; nothing when it is not an application, hidden
// (the user removed it) or unreadable. Without a Name the id stands for it.
std::optional<Entry> readEntry(const QString &desktopId, const QString &file);

// Starts the application of the entry at `file` with `address` as its one argument
// (gio launch, no shell), detached. False when the address or file is not usable or
// gio could not be started; what the application does with it is not known here.
bool launch(const QString &file, const QString &address);

} // namespace DesktopApplications
