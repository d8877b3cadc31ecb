#pragma once

#include "app/URLRouter.h"
#include "mainwindow/ComposerModel.h"
#include "tours/TourDeleteScope.h"
#include "tours/TourListEntry.h"

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class NotificationCenter;
class OdooAPIClient;
class SettingsStore;
class TourLocalStore;
class TourStore;

// The SOP actions the library, the main window, document opening and the extension
// bridge share: open a server or library SOP in the composer, import from the server
// or from a file, sync and delete a selection, and the hook that deletes the server
// copy of a deleted SOP. Every SOP it creates gets its own file in the library folder,
// reserved before it is written. GUI thread only.
class TourActions : public QObject
{
    Q_OBJECT
public:
    static inline const QString couldNotSaveTitle = QStringLiteral("Could not save SOP");
    static inline const QString localCopyUnreadableToast =
        QStringLiteral("The local copy of this SOP could not be opened; opening the server copy.");

    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        TourStore *store = nullptr;
        ComposerModel *composer = nullptr;
        std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
        // Brings up the main window on its SOP section.
        std::function<void()> showSOPSection;
        // The application's alerts (the router's).
        URLRouter::Alerts *alerts = nullptr;
        std::function<void(const QString &message)> showToast;
        // The tour sync engine's push of the given tour files; empty until it exists,
        // and the sync action does nothing but reload.
        std::function<QCoro::Task<>(QStringList paths)> syncSelected;
        // A message to the browser extension through this process's native-messaging
        // host; empty in a process that holds no host.
        std::function<void(const QVariantMap &message)> sendNativeMessage;
        // Completes once no closed composer writes to the tour any more; a library file
        // is opened or synced only after it. Empty: nothing to wait for.
        std::function<QCoro::Task<>(QString tourId)> settleTour;
    };

    explicit TourActions(Dependencies dependencies, QObject *parent = nullptr);
    ~TourActions() override;

    // Downloads the server SOP into a new local SOP and opens it; every call makes a
    // new copy. Failures end in the alert "Could not open tour".
    QCoro::Task<> openTourForEditing(qint64 odooTourId);
    // Opens a library file in place; the file the composer shows is shown again as it
    // is. A file that cannot be opened falls back to the server copy when the SOP has one
    // on the connected server (with a toast; the file stays), else alerts. One refused
    // because another file of its tour id is open in the composer only alerts.
    QCoro::Task<> openTourEntry(TourListEntry entry);
    QCoro::Task<> syncSelectedTours(QList<TourListEntry> entries);
    // Downloads the server SOPs not in the library yet (SOPs of other servers do not
    // count), one after another; returns how many were written. Ids that fail are
    // skipped.
    QCoro::Task<int> importToursFromOrvelo(QList<qint64> ids);
    QCoro::Task<> deleteSelectedTours(QList<TourListEntry> entries, TourDeleteScope scope);
    // Opens an ".orvtour" file: in place when it lies in the library folder (the file
    // the composer shows is shown again as it is), else as a new copy there, never
    // replacing a file.
    QCoro::Task<> importOrvTourFile(QString path);
    // Makes an empty SOP with the default name, packs it into a new library file and
    // opens it in the composer (no save callback). A SOP that cannot be made is dropped
    // with a log line; one whose file cannot be written opens all the same, after the
    // alert "Could not save SOP".
    QCoro::Task<> newBlankSOP();

    // Installs the delete hook on the store.
    void installDeleteHook();
    // The hook: deletes the server copy of a SOP of the connected server, or records a
    // tombstone when that cannot happen now. SOPs of other servers are left alone.
    QCoro::Task<> deleteServerCopy(TourListEntry entry);

    // Reserves a new file in the library for an SOP named `name` (see SopFileName).
    // Throws FileWriteError when the library folder cannot take one.
    QString sopFileURL(const QString &name) const;
    // Packs a new SOP into its reserved file, trying twice; a second failure is shown
    // as "Could not save SOP" after `afterPack` ran (the composer opens regardless).
    QCoro::Task<> packNewSop(std::shared_ptr<TourLocalStore> tour, QString path,
                             std::function<void()> afterPack);
    // Shows the tour in the composer on the SOP section. Without a callback, the
    // composer's saves are told to the extension through this process's host.
    void presentComposer(std::shared_ptr<TourLocalStore> tour, const QString &path,
                         ComposerModel::SavedCallback onSaved = {});
    // Packs a new `tour` into a file reserved for its name, shows it in the composer
    // (see presentComposer) and announces the library change.
    QCoro::Task<> packAndPresent(std::shared_ptr<TourLocalStore> tour,
                                 ComposerModel::SavedCallback onSaved = {});
    void postToursChanged();

private:
    // Shows the composer again when it shows the file `path`; whether it did.
    bool presentIfShown(const QString &path);
    // Opens the library file `path` of the tour `tourId` for the composer: once the
    // tour's earlier composer has finished writing, so the file holds everything and
    // nothing is unpacked over those writes.
    QCoro::Task<std::shared_ptr<TourLocalStore>> openSettled(QString path, QString tourId);
    QCoro::Task<> settle(QString tourId);
    // Packs `tour` into `path`, a second time when the first fails; the last failure's
    // message, empty once written.
    QCoro::Task<QString> packTwice(std::shared_ptr<TourLocalStore> tour, QString path);

    Dependencies m_deps;
};
