#pragma once

#include "foundation/SerialExecutor.h"
#include "history/CaptureHistoryEntry.h"

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorotask.h>

class AnnotationDocument;
class NotificationCenter;
class SettingsStore;
struct CaptureResult;

// Every screenshot as one re-editable ".orvcap" document in the "Screenshots" folder
// of the capture save folder, listed newest first, with a derived cache (full PNG
// and 256-pixel JPEG thumbnail) under the user's cache folder.
//
// Reload, append, update and delete run one after another in the order they were
// asked for, so an append made while a reload lists the folder is not lost from the
// list. File, decoding and image work runs off the GUI thread; `entries` changes on
// the GUI thread only. Created by the capture coordinator; GUI thread only.
//
// A reload lists first and rebuilds missing or stale derived images afterwards, outside
// that order, a few at a time on a pool of its own (newest first, documents the views
// show before the rest), so the gallery paints at once with placeholders. Each rebuilt
// entry gets a new preview version, published in batches.
class CaptureHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr int thumbnailMaxDimension = 256;
    static constexpr int maxNameBytes = 200;

    // Starts a reload unless `loadNow` is false, and reloads whenever the capture
    // save folder changes.
    CaptureHistory(SettingsStore &settings, NotificationCenter &notifications,
                   QObject *parent = nullptr, bool loadNow = true);
    ~CaptureHistory() override;

    const QList<CaptureHistoryEntry> &entries() const { return m_entries; }

    // Rebuilds the list from the Screenshots folder, after moving the application's
    // own loose documents from the save folder into it. A document is decoded only to
    // rebuild its derived images; otherwise its small root values are read. Entries of
    // files unchanged since the last reload keep their ids and preview versions.
    // Completes once the list is published; the derived images may still be missing.
    QCoro::Task<> loadEntries();

    // Completes once what was asked for before it has run and every derived image that
    // the reloads found missing or stale has been rebuilt and published. A document whose
    // picture cannot be decoded leaves the list then.
    QCoro::Task<> derivedImagesReady();
    // Documents whose derived images are still to be rebuilt, running or queued.
    int pendingDerivedImages() const;
    // Rebuilds the derived images of these documents before the others, in this order:
    // the ones on screen. Documents not waiting for a rebuild are ignored.
    void prioritizeDerivedImages(const QStringList &documentPaths);
    // How many rebuilds run at once: the threads of their pool.
    static int derivedImageThreads();

    // Stores a new capture under `name` made safe and unique (the source's
    // description without a name) and puts it first. Throws CaptureHistoryError when
    // the document cannot be written; nothing is listed then.
    QCoro::Task<CaptureHistoryEntry> append(const CaptureResult &result, bool isAnnotated,
                                            const AnnotationDocument *orvCap,
                                            const std::optional<QString> &name);

    // Rewrites the entry's document after an edit and marks it annotated. The entry
    // is found by its id, or, for an id from before a reload, by the file that id
    // named; without either the edit is stored as a new capture "Capture". Throws
    // CaptureHistoryError when the document cannot be written; the entry then stays.
    QCoro::Task<> update(const QUuid &id, const QImage &image, const AnnotationDocument *orvCap);

    // Removes the entry's document and cache files (failures ignored) and the entry.
    // An id from before a reload reaches the document it named, listed or not.
    QCoro::Task<> remove(const QUuid &id);

    // Entries whose description contains `query`, ignoring case; all for "".
    QList<CaptureHistoryEntry> search(const QString &query) const;

    // The Screenshots folder, created when missing.
    QString currentDirectory() const;
    // The folder of the derived images.
    QString derivedCacheDir() const { return m_cacheDir; }

    // `prefix` then "yyyy-MM-dd HH.mm.ss" in local time, Gregorian calendar, ASCII digits
    // whatever the locale, as the files the application names carry their date.
    static QString datedName(const QString &prefix, const QDateTime &date);
    // "Screenshot-" and the date.
    static QString defaultScreenshotName(const QDateTime &date);
    // The 64-bit FNV-1a hash of the path's UTF-8 bytes in lower-case hexadecimal: the
    // stem of every derived thumbnail file (screenshots, recordings, SOPs).
    static QString cacheKey(const QString &path);
    // A name fit to be one file name: "/" becomes "-", control characters go, no
    // leading dot, at most 200 UTF-8 bytes (whole characters); `fallback` when nothing
    // is left.
    static QString sanitizedName(const QString &name, const QString &fallback);
    // Whether two paths name one document on disk, however each is spelled (a doubled
    // or trailing "/", a symbolic link).
    static bool isSameDocument(const QString &a, const QString &b);
    // The listed entry whose document is the file at `path`, however it is spelled.
    std::optional<CaptureHistoryEntry> entryForDocument(const QString &path) const;
    // Whether a document name is one the application gives its screenshots.
    static bool isOwnDocumentName(const QString &baseName);
    // The thumbnail of `image`: longer side 256, also when that enlarges it.
    static QImage thumbnail(const QImage &image, int maxDimension = thumbnailMaxDimension);

    // What one rebuild of a document's derived images came to.
    struct RebuildOutcome
    {
        enum Kind { Written, Current, Stale, Unreadable } kind = Current;
        // The document's size and modification time when it was read.
        QByteArray stamp;
    };

Q_SIGNALS:
    void entriesChanged();
    // No derived image is waiting to be rebuilt or published any more.
    void derivedImagesSettled();

private:
    void setEntries(QList<CaptureHistoryEntry> entries);
    void remember(const CaptureHistoryEntry &entry);
    // The listed entry of `id`, or of the document that id named before a reload.
    QList<CaptureHistoryEntry>::const_iterator entryFor(const QUuid &id) const;
    QList<CaptureHistoryEntry>::const_iterator documentEntry(const QString &path) const;

    // A document as the last reload listed it, and the entry it was given.
    struct ListedFile
    {
        qint64 size = 0;
        QDateTime modified;
        bool annotated = false;
        QUuid id;
        QUuid previewVersion;
    };
    // The listed files whose entries are still shown as that reload made them.
    QHash<QString, ListedFile> listedFilesStillShown() const;
    QCoro::Task<CaptureHistoryEntry> appendNow(CaptureResult result, bool isAnnotated,
                                               std::shared_ptr<AnnotationDocument> document,
                                               std::optional<QString> name);

    SettingsStore &m_settings;
    QString m_cacheDir;
    QList<CaptureHistoryEntry> m_entries;
    // Every id handed out, with its document, so edits that began before a reload
    // still reach their file.
    QHash<QUuid, QString> m_fileById;
    // By document path, so the next reload keeps the entries of unchanged files.
    QHash<QString, ListedFile> m_listedFiles;
    // Derived images rebuilt after a reload.
    struct Rebuild
    {
        QString path;
        // Rebuilt even when the images look current: the file changed under its old date.
        bool force = false;
    };
    void startQueuedRebuilds();
    void startRebuilds();
    // The document's queued rebuild, when its images are written or removed anyway.
    void dropRebuild(const QString &path);
    void rebuildFinished(const QString &path, const RebuildOutcome &outcome);
    void publishRebuilt();
    bool derivedImagesPending() const;

    QList<Rebuild> m_rebuildQueue;
    QSet<QString> m_rebuilding;
    QHash<QString, RebuildOutcome> m_rebuilt; // waiting to be published
    QTimer m_publishTimer;
    // Documents whose picture could not be decoded, by size and modification time, so an
    // unchanged one is not listed and rebuilt again at every reload.
    QHash<QString, QByteArray> m_unreadable;

    SerialExecutor m_queue;
};
