#pragma once

#include "tours/TourDeletePermissions.h"
#include "tours/TourListEntry.h"

#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class NotificationCenter;
class SettingsStore;

// The local SOP library: one entry per ".orvtour" file of the "SOPs" folder of the
// capture save folder, newest first, each with a JPEG thumbnail of its first
// screenshot in the user's cache folder. The list is rebuilt from the files at every
// load and keeps no index of its own; it reloads when the save folder changes and
// whenever a part posts toursChanged, its own deletes included.
//
// Files are read and thumbnails made off the GUI thread; `entries` changes on the GUI
// thread only. Created once by the application; GUI thread only.
class TourStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int thumbnailMaxDimension = 256;
    static constexpr int thumbnailQuality = 70;

    // Awaited by deleteEntry before the tour's file goes: the application's delete of
    // the server copy.
    using DeleteHook = std::function<QCoro::Task<>(const TourListEntry &)>;

    // Starts a load unless `loadNow` is false.
    TourStore(SettingsStore &settings, NotificationCenter &notifications, QObject *parent = nullptr,
              bool loadNow = true);
    ~TourStore() override;

    const QList<TourListEntry> &entries() const { return m_entries; }

    const DeleteHook &onDelete() const { return m_onDelete; }
    void setOnDelete(DeleteHook hook) { m_onDelete = std::move(hook); }

    // Read when entries are built; empty unless the application fills it.
    TourDeletePermissions &deletePermissions() { return m_deletePermissions; }

    // Rebuilds the list from the SOPs folder; never fails. Files that are not tours
    // or are of a newer format are left out; a folder that cannot be listed gives an
    // empty list. Of overlapping loads, the one started last sets the list.
    QCoro::Task<> loadEntries();

    // Awaits the delete hook with the listed entry, then removes the tour's file and
    // thumbnail, drops the entry and posts toursChanged. A hook that throws does not
    // keep the file. An entry that is not listed does nothing.
    //
    // The entry is found by its file, not its id: a tour imported twice is two files
    // with one id, and only the one chosen may go.
    QCoro::Task<> deleteEntry(const TourListEntry &entry);
    // The same without the hook: the server copy stays.
    void deleteLocalOnly(const TourListEntry &entry);

    // The "SOPs" folder of the capture save folder, created when missing.
    static QString sopsDirectory(const SettingsStore &settings);
    // The folder of the library's thumbnails in the user's cache folder.
    static QString thumbnailDirectory();

Q_SIGNALS:
    void entriesChanged();

private:
    void setEntries(QList<TourListEntry> entries);
    // Removes the files of `entry` and its place in the list, then announces it.
    void removeLocally(const TourListEntry &entry);

    SettingsStore &m_settings;
    NotificationCenter &m_notifications;
    QList<TourListEntry> m_entries;
    DeleteHook m_onDelete;
    TourDeletePermissions m_deletePermissions;
    // Counts loads started; a load whose number is no longer the latest drops its list.
    quint64 m_loadGeneration = 0;
};
