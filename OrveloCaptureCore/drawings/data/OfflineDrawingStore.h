#pragma once

#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineManifest.h"
#include "drawings/data/OfflineSyncReport.h"
#include "foundation/Cancellation.h"
#include "foundation/OrveloError.h"

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class SerialExecutor;
class UserDefaults;

class OfflineStoreError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The offline copies of pinned drawing projects of one server, under its drawings
// folder: "<projectId>/manifest.json" and "<projectId>/sheets/<file>". Used on the GUI
// thread; every call reads the files afresh, so stores on the same root agree.
//
// Passes of one project run one after another; pin and unpin are never held up by a
// running pass, and a pass that finds its project unpinned when it is about to write
// leaves nothing behind.
class OfflineDrawingStore
{
public:
    // `download` stores the sheet's file at exactly `destination` or throws; it may
    // throw CancelledError when its caller cancelled.
    using DownloadFunction =
        std::function<QCoro::Task<>(const DrawingSheet &sheet, const QString &destination)>;

    explicit OfflineDrawingStore(QString root);
    ~OfflineDrawingStore();
    OfflineDrawingStore(const OfflineDrawingStore &) = delete;
    OfflineDrawingStore &operator=(const OfflineDrawingStore &) = delete;

    // The store of the server named in the defaults. Throws when the user's data
    // folder cannot be found or made. The root itself is made on the first write.
    static std::shared_ptr<OfflineDrawingStore> forConnectedServer(const UserDefaults &defaults);

    const QString &root() const { return m_root; }

    // The project's manifest; none when it is missing, unreadable or names another
    // project.
    std::optional<OfflineManifest> manifest(qint64 projectId) const;
    // Where an entry's kept file lies: "<projectId>/sheets/<fileName>" under the root.
    // Says nothing of whether the file is there.
    QString fileURL(qint64 projectId, const OfflineSheetEntry &entry) const;

    // Every readable manifest, by project name as a file browser sorts ("site 9"
    // before "Site 10"); equal names keep their folder order. Never fails.
    QList<OfflineManifest> allManifests() const;
    // The sizes on disk of the files the manifests name, pinned or not (never the sizes
    // the server stated); saturates at the largest qint64.
    qint64 totalBytes() const;

    // Marks the project as kept offline, keeping what an existing manifest holds;
    // downloads nothing. Throws on a failed write.
    void pin(qint64 projectId, const QString &projectName);
    // Removes the project's folder with everything in it. A project that is not
    // offline is no error. Throws when the folder cannot be removed.
    void unpin(qint64 projectId);

    // Whether a pass over `current` would download anything. Never fails.
    bool needsDownload(qint64 projectId, const CurrentSetResponse &current) const;

    // One pass: drop sheets that left the set, keep current files, download what is
    // missing as far as `capBytes` allows (0 or less: no cap; the stated sizes admit a
    // download, the real sizes of kept files keep it), verify each download's digest
    // and stated size,
    // write the manifest once and remove files it does not name. An unpinned or
    // unreadable project gives an empty report and is not touched. Throws when the
    // sheets folder cannot be made or the manifest not written, and CancelledError
    // when cancelled before or during a download; the manifest is then unchanged.
    QCoro::Task<OfflineSyncReport> sync(qint64 projectId, const QString &projectName,
                                        const CurrentSetResponse &current, qint64 capBytes,
                                        const QDateTime &now, DownloadFunction download,
                                        CancellationToken cancel = {});

private:
    QString m_root;
    QHash<qint64, std::shared_ptr<SerialExecutor>> m_passes;
};
