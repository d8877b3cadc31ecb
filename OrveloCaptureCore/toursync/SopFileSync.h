#pragma once

#include "api/RecordedTourRecords.h"
#include "foundation/OrveloError.h"
#include "foundation/SerialExecutor.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Clock;
class FileUploader;
class SopUploadProgress;
struct WhoAmIResponse;

// How a save through the upload front ended short of the server's answer. The
// message is what the user sees.
class SopFileSyncError : public OrveloError
{
public:
    enum class Kind {
        waiting,     // screenshots stay queued; the next save of the SOP goes on
        failed,      // screenshots were not delivered
        unavailable, // the server has no file service: send the images inline
    };
    static inline const QString unavailableText =
        QStringLiteral("The file service isn't available on this server.");

    static SopFileSyncError waiting(const QString &message);
    static SopFileSyncError failed(const QString &message);
    static SopFileSyncError unavailable();

    Kind kind() const { return m_kind; }
    QString userFacingMessage() const override;

private:
    SopFileSyncError(Kind kind, const QString &message);
    Kind m_kind;
};

// The one gate through which a SOP save sends its screenshots as files: stages every
// image of the body by SHA-256 in the upload queue, uploads what the server lacks,
// replaces the images by their fingerprints and then runs the caller's create or
// update call; a "file_missing" answer re-sends the missing files and saves once more.
// Saves run one at a time across the process, in the order they were asked (the
// composer and the batch sync share one instance). GUI thread only.
class SopFileSync
{
public:
    static constexpr std::chrono::seconds answerLifetime{900};
    static inline const QString stillMissingText =
        QStringLiteral("Some screenshots didn't reach Orvelo. Try syncing the SOP again.");

    using WhoAmI = std::function<QCoro::Task<WhoAmIResponse>()>;
    // Names the server and database an answer belongs to: "<odoo_url>|<odoo_db>".
    using ServerKey = std::function<QString()>;
    // The fingerprints the server lacks, read from a failed save; nothing for any
    // other failure.
    using MissingOf = std::function<std::optional<QStringList>(const std::exception_ptr &)>;
    using SaveCall =
        std::function<QCoro::Task<RecordedTourCreateResponse>(RecordedTourCreateRequest staged)>;

    struct Dependencies
    {
        std::shared_ptr<FileUploader> uploader;
        WhoAmI whoAmI;
        ServerKey serverKey;
        std::shared_ptr<Clock> clock; // the system clock when empty
        // Receives the uploader's per-tour progress; may be null.
        SopUploadProgress *progress = nullptr;
    };

    struct Staged
    {
        RecordedTourCreateRequest request;
        QStringList fingerprints; // first appearance order, no repeats
    };

    explicit SopFileSync(Dependencies dependencies);
    ~SopFileSync();

    FileUploader &uploader() const { return *m_deps.uploader; }

    // Whether the connected server takes screenshot fingerprints in a recorded tour;
    // the answer holds 900 s for one server key. A connection problem is not kept.
    // Never throws.
    QCoro::Task<bool> readsFingerprints();

    // The body with every decodable image staged and replaced by its fingerprint.
    // Throws what staging throws.
    QCoro::Task<Staged> stageSteps(RecordedTourCreateRequest request);

    // See the class comment. A waiting upload, a connection problem or a SopFileSyncError
    // keeps the tour's files queued; success and every other failure drop them.
    QCoro::Task<RecordedTourCreateResponse> save(QString tourId, RecordedTourCreateRequest request,
                                                 SaveCall save, MissingOf missingOf = {});

    // The server id that the last answered save of `tourId` through this front was given
    // by the server signed in now.
    // Read by a save call in its turn, it turns a create asked before an earlier create
    // of the same SOP was answered into an update.
    std::optional<qint64> knownServerId(const QString &tourId) const;

    // Waits for the running save, then drops the tour from the queue.
    QCoro::Task<> forget(QString tourId);

    // How every SOP save goes out: through `front` while the server takes fingerprints;
    // otherwise (no front, or no file service on the server) `save` gets the body with
    // its images inline and the front drops whatever it still queues for the tour.
    // With a front, inline saves too run one at a time in its turn. Throws what the save
    // throws and every SopFileSyncError but `unavailable`.
    static QCoro::Task<RecordedTourCreateResponse> saveThrough(SopFileSync *front, QString tourId,
                                                               RecordedTourCreateRequest request,
                                                               SaveCall save);

    // A 409 "file_missing" refusal's list (possibly empty).
    static std::optional<QStringList> defaultMissingOf(const std::exception_ptr &error);
    // No HTTP answer came (NetworkError), or the call was cancelled.
    static bool isConnectionProblem(const std::exception_ptr &error);

private:
    QCoro::Task<> send(QString tourId, QStringList fingerprints);
    QString serverIdKey(const QString &tourId) const;
    QCoro::Task<RecordedTourCreateResponse>
    saveNow(QString tourId, RecordedTourCreateRequest request, SaveCall save, MissingOf missingOf);

    Dependencies m_deps;
    SerialExecutor m_saves;
    bool m_cachedAnswer = false;
    QDateTime m_checkedAt;
    std::optional<QString> m_checkedFor;
    QHash<QString, qint64> m_serverIds;
};
