#pragma once

#include "annotation/Annotation.h"
#include "api/RecordedTourRecords.h"
#include "foundation/SerialExecutor.h"
#include "tours/TourLocalMetadata.h"
#include "tours/TourLocalStoreError.h"

#include <functional>
#include <memory>
#include <optional>

#include <QByteArrayView>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class AnnotationDocument;
class Clock;
class OdooAPIClient;
struct TourExportPayload;

// The working folder of one SOP and its live record. The folder holds
// "metadata.json" (rewritten after every change of the record, never read back) and
// per shot, named by the shot id: "originals/<id>.png" (bytes as received, in any
// image format), "annotated/<id>.png", "annotation_state/<id>.plist" (".orvcap") and
// "report/<id>.png".
//
// Operations run one at a time in the order they were called, like an actor's
// mailbox, also across stores of the same folder and with unpacking into it; file, hashing and
// image work runs off the GUI thread, so no operation of the same store interleaves with a save.
// GUI thread only; always owned through a shared_ptr, which each operation holds until it has
// finished.
//
// Every path is built from checked identifiers: the tour id must be a UUID and
// operations refuse a shot id failing isValidShotId with
// TourLocalStoreError::invalidIdentifier before touching the disk.
class TourLocalStore : public QObject, public std::enable_shared_from_this<TourLocalStore>
{
    Q_OBJECT

public:
    // The personal-data check's verdict on one shot.
    struct PersonalDataCheckResult
    {
        std::optional<qint64> autoHiddenCount;
        std::optional<bool> pending;
        std::optional<bool> notChecked;
        // Fingerprint of the original the verdict was computed from; absent when the
        // shot had no original file.
        std::optional<QString> original;
    };

    // What the personal-data check finds as a shot's original.
    struct OriginalForCheck
    {
        enum class Kind { Missing, Undecodable, Image };
        Kind kind = Kind::Missing;
        QString fingerprint; // empty when missing
        QImage image;        // only for Image
    };

    // The fingerprint of an original that exists but cannot be read.
    static inline const QString unreadableFingerprint = QStringLiteral("unreadable");

    // ORVELO_TOURS_ROOT when set and not empty, else "OrveloCapture/tours" in the
    // user's data folder. Read on each call.
    static QString toursRoot();
    // The working folder of a tour under toursRoot(). Throws invalidIdentifier unless
    // `tourId` is a UUID.
    static QString directoryFor(const QString &tourId);

    // SHA-256 of the bytes as 64 lower-case hex digits.
    static QString fingerprint(QByteArrayView bytes);

    // A new, empty tour with its folders and "metadata.json" on disk. Folder creation
    // and write errors are thrown; folders already made stay.
    static QCoro::Task<std::shared_ptr<TourLocalStore>>
    createBlank(std::shared_ptr<Clock> clock = {});

    // A new tour from a push folder ("<tours root>/incoming/<push id>") that the browser
    // extension's host wrote: its "metadata.json" becomes the record (steps grouped by
    // groupStepsIntoShots) and of its "originals" only "<shot id>.png" of the
    // record's shots, regular files only, is copied; other entries there, symbolic links
    // too, are skipped with a log line. Throws TourIngestError, before
    // anything is written, for metadata that cannot be read or a shot id that could
    // name a path; an OrveloError, also before writing, when "originals" is not a
    // folder; FileWriteError when the tour's folders or files cannot be made, leaving
    // what was made. The push folder is only read. With `personalDataCheckPending`
    // every screenshot waits for the personal-data check.
    static QCoro::Task<std::shared_ptr<TourLocalStore>>
    createFromPushDir(const QString &pushDir, bool personalDataCheckPending,
                      std::shared_ptr<Clock> clock = {});

    // A new tour from a recording the browser extension handed over. Its screenshots
    // stay on the server as staged uploads: steps with one staging id share the shot
    // "stg-<id>", a step without one gets a shot of its own, and no image is written.
    // Named after the payload's title when it has one (even empty), else "Tour
    // <date>". Folder and write errors are thrown; folders already made stay.
    static QCoro::Task<std::shared_ptr<TourLocalStore>>
    createFromExportPayload(const TourExportPayload &payload, bool personalDataCheckPending,
                            std::shared_ptr<Clock> clock = {});

    // A new tour from a tour fetched from the server (shots and steps as
    // buildShotsAndSteps makes them), then each screenshot downloaded through `api`,
    // one after another. A screenshot that cannot be fetched or saved is left out and
    // its shot has no original; so is one whose address is not a path on the server,
    // since the client would send the API key wherever it points. Folder and record
    // write errors are thrown. `api` must outlive the call.
    static QCoro::Task<std::shared_ptr<TourLocalStore>>
    createFromServerTour(const RecordedTourFetchResponse &remote, OdooAPIClient &api,
                         std::shared_ptr<Clock> clock = {});

    struct ServerShotsAndSteps
    {
        QList<TourShot> shots;
        QList<TourLocalStep> steps;
        QHash<QString, QString> shotUrls; // shot id to the server path of its screenshot
    };

    // Shots and steps from a fetched tour's steps, in array order. Consecutive steps
    // with the same screenshot id share a shot; any other step opens a new one, which
    // takes the step's screenshot. A "line_section" step becomes a section shot and no
    // step. Steps are numbered from 0 without the sections; unlabelled screenshots
    // become "Screenshot n".
    static ServerShotsAndSteps buildShotsAndSteps(const QList<RecordedTourFetchStep> &steps);

    // The default label of a shot: the last segment of its address's path,
    // percent-decoded; empty when there is no address, it is not a valid URL, or its
    // path has no segment. The content plays no part.
    static QString shotLabel(const std::optional<QString> &stepUrl,
                             const std::optional<QString> &content);

    // A store over an existing working folder and record; writes nothing. Throws
    // invalidIdentifier unless the record's ids are safe (checkTourIdentifiers).
    static std::shared_ptr<TourLocalStore>
    open(const QString &directory, TourLocalMetadata metadata, std::shared_ptr<Clock> clock = {});

    ~TourLocalStore() override;

    const QString &tourDirectory() const;
    // The live record; changed only through the operations below.
    const TourLocalMetadata &metadata() const;

    // Applies `change` to the record in turn with the other operations, then saves it
    // as saveMetadata() does.
    QCoro::Task<> updateMetadata(std::function<void(TourLocalMetadata &)> change);
    // Stamps lastModifiedAt and rewrites "metadata.json" atomically. On error the
    // record keeps its changes in memory.
    QCoro::Task<> saveMetadata();

    // Stores the bytes unchanged; marks the shot as having an original when the record
    // has it (and then saves the record).
    QCoro::Task<> saveOriginal(const QByteArray &bytes, const QString &shotId);
    // Stores the flattened image and the annotation state, then marks the shot
    // annotated and dirty. Throws without writing anything when either cannot be
    // encoded, and leaves state and record untouched when the image cannot be written,
    // so a shot is never marked annotated without its image.
    QCoro::Task<> saveAnnotated(const QImage &image, const AnnotationDocument &state,
                                const QString &shotId);
    // Stores the image with numbered markers; the record is not changed.
    QCoro::Task<> saveReportImage(const QImage &image, const QString &shotId);
    // Deletes whichever of the shot's original, annotated image, annotation state and
    // report image exist, so a shot taken out of the record leaves nothing behind for
    // later packing; the record is not changed. Throws FileWriteError when an existing
    // file cannot be removed.
    QCoro::Task<> removeShotFiles(const QString &shotId);

    // The saved annotation state, or a fresh document over the original when the state
    // is missing or damaged (so editing is never blocked), or null when neither loads.
    // Throws only for an invalid shot id. The document lives on the GUI thread.
    QCoro::Task<std::shared_ptr<AnnotationDocument>> loadAnnotationDocument(const QString &shotId);

    QCoro::Task<OriginalForCheck> originalForCheck(const QString &shotId);

    // The annotations of the shot's saved state, or nothing when it has none. Throws
    // TourLocalStoreError (AnnotationStateUnreadable) when a state exists but cannot be
    // loaded, so that a caller about to save over it can leave the user's work alone.
    QCoro::Task<std::optional<QList<Annotation>>> savedAnnotations(const QString &shotId);

    // Saves the checked shot's images only while its original still has the
    // fingerprint `original`; returns whether it saved.
    QCoro::Task<bool> saveCheckedImages(const QImage &annotated, const AnnotationDocument &state,
                                        const QImage &report, const QString &shotId,
                                        const QString &original);

    // Applies each verdict whose shot's original is still the one it was computed on
    // (by fingerprint; a verdict without one only while the original is missing),
    // clears the pending flag of section shots, always saves the record, and returns
    // the ids of the applied verdicts.
    QCoro::Task<QSet<QString>>
    applyPersonalDataCheckResults(const QHash<QString, PersonalDataCheckResult> &results);

    // Packs the live record and its shots' files into a tour document at `path`, written
    // atomically (the folder of `path` must exist). Missing subfolders count as empty;
    // files that belong to no shot of the record are left out (and logged). Refuses,
    // leaving an existing document as it was, when a shot marked as having an original
    // has no readable one (OriginalMissing), when the document would be larger than
    // maxPackedBytes() (DocumentTooLarge), and on any encoding or write error.
    QCoro::Task<> exportAsOrvTour(const QString &path);
    // Unpacks the document at `path` into the working folder of its tour (or into
    // `directory` when given, e.g. a temporary folder), replacing whatever that folder
    // held, and returns a store over it with the record exactly as decoded. A document
    // that cannot be read, is newer, or names an unsafe identifier is refused before
    // anything on disk is touched; so is one whose working folder is held
    // (FolderInUse).
    static QCoro::Task<std::shared_ptr<TourLocalStore>>
    openOrvTour(const QString &path, std::shared_ptr<Clock> clock = {},
                const QString &directory = {});

    // The largest document packing writes: what the opener accepts, unless lowered
    // (tests); a value of 0 or less restores it. Process-wide and thread-safe.
    static qint64 maxPackedBytes();
    static void setMaxPackedBytes(qint64 bytes);

    // While a returned handle lives, the working folder of `tourId` is in use (a composer
    // shows it) and openOrvTour refuses to unpack over it. Thread-safe.
    using FolderHold = std::shared_ptr<const void>;
    static FolderHold holdWorkingFolder(const QString &tourId);
    static bool isWorkingFolderHeld(const QString &tourId);

    // The body of the server's recorded-tour create (`forCreate`) or update call, from
    // the live record and the folder's images (see buildRecordedTourSteps). Changes
    // nothing. Refuses with SopShareRefusedError (PersonalDataCheckPending) before
    // reading any file while a screenshot awaits the personal-data check.
    QCoro::Task<RecordedTourCreateRequest> buildCreateRequest(bool forCreate);

    // Writes a tour document meant for other people to `path`, atomically: only the
    // files of the record's screenshots, and for a screenshot whose saved annotations
    // hide content (or whose state exists but cannot be read) its covered image in
    // place of the original and no editable state.
    // Refuses, writing nothing, while a screenshot awaits the personal-data check
    // (PersonalDataCheckPending) or when a covered screenshot has no covered image
    // (CoveredImageMissing).
    QCoro::Task<> exportShareableOrvTour(const QString &path);

    // Copies the document at `source` to the new file `destination` after checking
    // that it opens (a newer version or an unsafe identifier is refused). With
    // `personalDataCheckPending` the copy marks every screenshot as awaiting the check
    // and keeps the document's version; without, it is the source byte for byte, unless
    // a SOP file beside `destination` has the same tour id: then the copy gets a new one
    // (its server id kept), so two library files never share a working folder. Never
    // replaces an existing file; nothing is written on any error. Synchronous and safe
    // on any thread.
    static void copyImportedOrvTour(const QString &source, const QString &destination,
                                    bool personalDataCheckPending);

Q_SIGNALS:
    // The live record changed (before it is written).
    void metadataChanged();

private:
    // Keeps construction to the factories, so every store is owned by a shared_ptr.
    struct Token
    {
        explicit Token() = default;
    };

public:
    TourLocalStore(Token, QString directory, TourLocalMetadata metadata,
                   std::shared_ptr<Clock> clock);

private:
    static QString newTourId();
    static QString defaultTourName(const QDateTime &now);
    // The tour folder with empty "originals", "annotated" and "annotation_state".
    static void createTourFolders(const QString &directory);

    QString pathOf(const QString &folder, const QString &shotId, const QString &extension) const;
    // Pieces of the operations, run inside the queue's turn.
    QCoro::Task<> saveRecord();
    QCoro::Task<> writeRecord();
    // Writes the record as it is, in turn with the other operations.
    QCoro::Task<> writeFirstRecord();
    QCoro::Task<> storeAnnotated(QByteArray png, QByteArray state, QString shotId);
    QCoro::Task<> storeReport(QByteArray png, QString shotId);

    QString m_directory;
    TourLocalMetadata m_metadata;
    std::shared_ptr<Clock> m_clock;
    // Shared by every store of the same working folder, and taken by openOrvTour before
    // it unpacks there: an older store's queued writes finish before the folder is
    // replaced, and nothing of the older store runs while it is rebuilt.
    std::shared_ptr<SerialExecutor> m_queue;
    static std::shared_ptr<SerialExecutor> queueFor(const QString &directory);
};
