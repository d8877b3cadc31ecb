#include "toursync/FileUploader.h"

#include "api/FileSyncRecords.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "api/SyncFileError.h"
#include "api/SyncFileTransport.h"
#include "api/UserFacingMessage.h"
#include "foundation/OffThread.h"
#include "foundation/Sha256.h"
#include "toursync/SyncUploadStore.h"
#include "toursync/TourSyncLog.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

namespace {

// Each fingerprint once, where it first appears.
QStringList withoutRepeats(QStringList shas)
{
    shas.removeDuplicates();
    return shas;
}

SyncFileEntry freshEntry(const SyncFileRef &ref, const QString &baseName)
{
    SyncFileEntry entry;
    entry.sha256 = ref.sha256;
    entry.size = ref.size;
    entry.mime = ref.mime;
    entry.name = baseName + FileUploader::extensionFor(ref.mime);
    entry.purpose = FileUploader::photoPurpose;
    entry.variant = FileUploader::originalVariant;
    entry.state = SyncFileState::pending;
    return entry;
}

// Exactly `length` bytes of the blob from `offset`, or nothing when the blob is gone,
// shorter than that or unreadable: a short chunk would be taken for the file's bytes.
std::optional<QByteArray> readChunk(const QString &path, qint64 offset, qint64 length)
{
    QFile blob(path);
    if (!blob.open(QIODevice::ReadOnly) || !blob.seek(offset))
        return std::nullopt;
    QByteArray bytes = blob.read(length);
    if (bytes.size() != length)
        return std::nullopt;
    return bytes;
}

} // namespace

FileUploader::FileUploader(SyncFileTransport &transport, std::shared_ptr<SyncUploadStore> store)
    : m_transport(transport), m_store(std::move(store))
{
}

FileUploader::~FileUploader() = default;

QCoro::Task<SyncFileRef> FileUploader::stage(QByteArray data, QString baseName)
{
    auto hashing = [bytes = data]() { return sha256Hex(bytes); };
    const QString sha = co_await runOffThread(hashing);
    const SyncFileRef ref{sha, data.size(), sniffImageMime(data)};

    // A known file keeps its place in the upload; a failed one starts over.
    const bool startsOver = m_store->mutate([&ref, &baseName](SyncUploadQueueState &state) {
        const auto found = state.files.constFind(ref.sha256);
        if (found != state.files.cend() && found->state != SyncFileState::failed)
            return false;
        state.files.insert(ref.sha256, freshEntry(ref, baseName));
        return true;
    });

    // A file that starts over gets its blob written anew, in case the one on disk is
    // what kept arriving damaged.
    auto writing = [store = m_store, sha = sha, bytes = data, startsOver = startsOver]() {
        if (startsOver)
            store->replaceBlob(sha, bytes);
        else
            store->writeBlobIfMissing(sha, bytes);
        return true;
    };
    co_await runOffThread(writing);
    co_return ref;
}

void FileUploader::trackTour(const QString &tourId, const QStringList &shas)
{
    const QStringList list = withoutRepeats(shas);
    m_store->mutate(
        [&tourId, &list](SyncUploadQueueState &state) { state.tours.insert(tourId, list); });
    reportProgress(tourId);
}

void FileUploader::forgetTour(const QString &tourId)
{
    const QStringList removed = m_store->mutate([&tourId](SyncUploadQueueState &state) {
        state.tours.remove(tourId);
        QSet<QString> listed;
        for (const QStringList &shas : std::as_const(state.tours)) {
            for (const QString &sha : shas)
                listed.insert(sha);
        }
        QStringList gone;
        for (auto it = state.files.begin(); it != state.files.end();) {
            if (listed.contains(it.key())) {
                ++it;
            } else {
                gone.append(it.key());
                it = state.files.erase(it);
            }
        }
        return gone;
    });
    // A blob left behind here goes with the sweep at the next start.
    for (const QString &sha : removed)
        QFile::remove(m_store->blobPath(sha));
    if (m_onProgress)
        m_onProgress(tourId, 0, std::nullopt);
}

std::optional<SyncFileEntry> FileUploader::entry(const QString &sha256) const
{
    return m_store->read(
        [&sha256](const SyncUploadQueueState &state) -> std::optional<SyncFileEntry> {
            const auto found = state.files.constFind(sha256);
            if (found == state.files.cend())
                return std::nullopt;
            return *found;
        });
}

std::optional<std::pair<int, int>> FileUploader::progress(const QString &tourId) const
{
    return m_store->read(
        [&tourId](const SyncUploadQueueState &state) -> std::optional<std::pair<int, int>> {
            const QStringList shas = state.tours.value(tourId);
            if (shas.isEmpty())
                return std::nullopt;
            int done = 0;
            for (const QString &sha : shas) {
                const auto found = state.files.constFind(sha);
                if (found != state.files.cend() && found->state == SyncFileState::complete)
                    ++done;
            }
            return std::pair{done, int(shas.size())};
        });
}

void FileUploader::markMissing(const QStringList &shas)
{
    m_store->mutate([&shas](SyncUploadQueueState &state) {
        for (const QString &sha : shas) {
            const auto found = state.files.find(sha);
            if (found == state.files.end())
                continue;
            found->state = SyncFileState::pending;
            found->uploadId.reset();
            found->offset = 0;
            found->failure.reset();
            found->restarts = 0;
        }
    });
}

std::pair<SyncUploadOutcome, QString> FileUploader::fail(const QString &sha256,
                                                         const std::optional<QString> &message)
{
    const QString text = message && !message->isEmpty() ? *message : couldNotSendText;
    m_store->mutate([&sha256, &text](SyncUploadQueueState &state) {
        const auto found = state.files.find(sha256);
        if (found == state.files.end())
            return;
        found->state = SyncFileState::failed;
        found->failure = text;
    });
    return {SyncUploadOutcome::failed, text};
}

void FileUploader::markComplete(const QString &sha256)
{
    m_store->mutate([&sha256](SyncUploadQueueState &state) {
        const auto found = state.files.find(sha256);
        if (found == state.files.end())
            return;
        found->state = SyncFileState::complete;
        found->offset = found->size;
        found->failure.reset();
    });
}

void FileUploader::setUploading(const QString &sha256, const std::optional<QString> &uploadId,
                                qint64 offset)
{
    m_store->mutate([&sha256, &uploadId, offset](SyncUploadQueueState &state) {
        const auto found = state.files.find(sha256);
        if (found == state.files.end())
            return;
        found->state = SyncFileState::uploading;
        found->uploadId = uploadId;
        found->offset = offset;
    });
}

void FileUploader::setPending(const QString &sha256)
{
    m_store->mutate([&sha256](SyncUploadQueueState &state) {
        const auto found = state.files.find(sha256);
        if (found != state.files.end())
            found->state = SyncFileState::pending;
    });
}

int FileUploader::bumpRestarts(const QString &sha256)
{
    return m_store->mutate([&sha256](SyncUploadQueueState &state) {
        const auto found = state.files.find(sha256);
        if (found == state.files.end())
            return noEntryRestarts;
        if (found->restarts < noEntryRestarts)
            ++found->restarts;
        found->offset = 0;
        return found->restarts;
    });
}

QString FileUploader::sniffImageMime(QByteArrayView data)
{
    const auto startsWith = [data](std::initializer_list<quint8> bytes, qsizetype at = 0) {
        if (data.size() < at + qsizetype(bytes.size()))
            return false;
        qsizetype i = at;
        for (const quint8 byte : bytes) {
            if (quint8(data[i++]) != byte)
                return false;
        }
        return true;
    };
    if (data.size() < 3)
        return QStringLiteral("application/octet-stream");
    if (data.size() >= 8 && startsWith({0x89, 0x50, 0x4E, 0x47}))
        return QStringLiteral("image/png");
    if (startsWith({0xFF, 0xD8, 0xFF}))
        return QStringLiteral("image/jpeg");
    if (startsWith({'R', 'I', 'F', 'F'}) && startsWith({'W', 'E', 'B', 'P'}, 8))
        return QStringLiteral("image/webp");
    return QStringLiteral("application/octet-stream");
}

QString FileUploader::extensionFor(const QString &mime)
{
    if (mime == u"image/png")
        return QStringLiteral(".png");
    if (mime == u"image/jpeg")
        return QStringLiteral(".jpg");
    if (mime == u"image/webp")
        return QStringLiteral(".webp");
    return QStringLiteral(".bin");
}

FileUploader::Next FileUploader::classify(const SyncFileError &error)
{
    const QString &code = error.code();
    if (code == u"hash_mismatch")
        return Next::damagedFile;
    if (code == u"offset_mismatch" || code == u"not_found")
        return Next::restartUpload;
    if (code == u"chunk_too_large")
        return Next::beginAgain;
    if (code == u"quota_exceeded")
        return Next::quotaFull;
    if (code == u"rate_limited")
        return Next::tryLater;
    if (code == u"bearer_required" || code == u"sync_disabled")
        return Next::serviceOff;
    // Only a bare refusal means the service is not there; a named code never does.
    const int status = error.status();
    if (code.isEmpty() && (status == 401 || status == 403 || status == 404 || status == 405))
        return Next::serviceOff;
    if (status == 429 || status >= 500)
        return Next::tryLater;
    return Next::giveUp;
}

void FileUploader::reportProgress(const QString &tourId)
{
    if (!m_onProgress)
        return;
    if (const std::optional<std::pair<int, int>> counts = progress(tourId))
        m_onProgress(tourId, counts->first, counts->second);
}

struct FileUploader::Run
{
    QStringList shas;
    std::optional<QString> tourId;
    qsizetype next = 0;
    QList<FileEnd> ends; // in the order the files finished
};

QCoro::Task<SyncUploadResult> FileUploader::upload(QStringList shas, std::optional<QString> tourId)
{
    Run run{withoutRepeats(shas), std::move(tourId), 0, {}};
    const int total = int(run.shas.size());
    if (total == 0)
        co_return SyncUploadResult{SyncUploadOutcome::complete, 0, 0, std::nullopt};

    // Each lane takes the next file of the list until none is left, so at most two
    // files are in flight and they start in list order.
    std::vector<QCoro::Task<>> lanes;
    for (int i = 0; i < std::min(filesInFlight, total); ++i)
        lanes.push_back(runLane(&run));
    for (QCoro::Task<> &lane : lanes)
        co_await lane;

    int done = 0;
    for (const QString &sha : std::as_const(run.shas)) {
        const std::optional<SyncFileEntry> now = entry(sha);
        if (now && now->state == SyncFileState::complete)
            ++done;
    }

    const auto endedAs = [&run](SyncUploadOutcome outcome) {
        return std::find_if(run.ends.cbegin(), run.ends.cend(),
                            [outcome](const FileEnd &end) { return end.outcome == outcome; });
    };
    if (endedAs(SyncUploadOutcome::unavailable) != run.ends.cend())
        co_return SyncUploadResult{SyncUploadOutcome::unavailable, done, total, std::nullopt};
    if (const auto failed = endedAs(SyncUploadOutcome::failed); failed != run.ends.cend())
        co_return SyncUploadResult{SyncUploadOutcome::failed, done, total, failed->message};
    if (endedAs(SyncUploadOutcome::waiting) != run.ends.cend()) {
        const bool quota = std::any_of(run.ends.cbegin(), run.ends.cend(),
                                       [](const FileEnd &end) { return end.message == quotaText; });
        co_return SyncUploadResult{SyncUploadOutcome::waiting, done, total,
                                   quota ? quotaText : stillUploadingText};
    }
    co_return SyncUploadResult{SyncUploadOutcome::complete, done, total, std::nullopt};
}

QCoro::Task<> FileUploader::runLane(Run *run)
{
    while (run->next < run->shas.size()) {
        const QString sha = run->shas.at(run->next++);
        const FileEnd end = co_await sendOne(sha);
        run->ends.append(end);
        if (run->tourId)
            reportProgress(*run->tourId);
    }
}

QCoro::Task<FileUploader::FileEnd> FileUploader::sendOne(QString sha256)
{
    const std::optional<SyncFileEntry> found = entry(sha256);
    if (!found)
        co_return FileEnd{SyncUploadOutcome::failed, missingText};
    if (found->state == SyncFileState::failed)
        co_return FileEnd{SyncUploadOutcome::failed, found->failure};
    if (found->state == SyncFileState::complete)
        co_return FileEnd{SyncUploadOutcome::complete, std::nullopt};
    // A blob of another size is not the staged file: the server would only refuse it.
    const QFileInfo blob(m_store->blobPath(sha256));
    if (!m_store->hasBlob(sha256) || blob.size() != found->size) {
        qCWarning(lcTourSync, "Upload of %s: its blob is missing or has another size",
                  qUtf8Printable(sha256));
        co_return failEnd(sha256, missingText);
    }

    const SyncFileEntry file = *found;
    Attempts attempts;
    while (attempts.take()) {
        std::optional<FileEnd> end;
        std::exception_ptr error;
        try {
            end = co_await attempt(file, attempts);
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            end = handleError(sha256, error);
        if (end)
            co_return *end;
    }
    qCInfo(lcTourSync, "Upload of %s: no progress after %d attempts; it waits for the next run",
           qUtf8Printable(sha256), maxAttemptsPerFile);
    co_return FileEnd{SyncUploadOutcome::waiting, std::nullopt};
}

QCoro::Task<std::optional<FileUploader::FileEnd>> FileUploader::attempt(const SyncFileEntry &file,
                                                                        Attempts &attempts)
{
    const QString sha = file.sha256;
    const SyncFileBeginRequest request{file.sha256, file.size,    file.mime,
                                       file.name,   file.purpose, file.variant};
    const SyncFileBeginResponse begun = co_await m_transport.beginFileUpload(request);
    if (begun.isComplete()) {
        markComplete(sha);
        co_return FileEnd{SyncUploadOutcome::complete, std::nullopt};
    }
    const qint64 chunkLength = SyncFileBeginResponse::chunkLength(begun.chunkBytes);
    qint64 offset = 0;
    try {
        offset = begun.startOffset(file.size);
    } catch (const OdooError &) {
        qCInfo(lcTourSync, "Upload of %s: the server named an offset outside the file",
               qUtf8Printable(sha));
        co_return std::optional<FileEnd>();
    }
    setUploading(sha, begun.uploadId, offset);

    const QString path = m_store->blobPath(sha);
    while (offset < file.size) {
        const qint64 length = std::min(file.size - offset, chunkLength);
        auto reading = [path = path, offset = offset, length = length]() {
            return readChunk(path, offset, length);
        };
        const std::optional<QByteArray> chunk = co_await runOffThread(reading);
        if (!chunk) {
            qCWarning(lcTourSync, "Upload of %s: its blob could not be read", qUtf8Printable(sha));
            co_return failEnd(sha, missingText);
        }

        std::optional<SyncFilePutResponse> answer;
        std::optional<qint64> resumeAt;
        try {
            answer = co_await m_transport.putFileChunk(begun.uploadId, offset, *chunk);
        } catch (const SyncFileError &error) {
            if (error.code() != u"offset_mismatch" || !error.nextOffset())
                throw;
            resumeAt = error.nextOffset();
        }

        if (resumeAt) {
            // The server holds another part of the file than we thought: go on from
            // there with the same upload, unless that offset leaves the file.
            if (*resumeAt < 0 || *resumeAt > file.size)
                co_return std::optional<FileEnd>();
            if (!attempts.take())
                co_return FileEnd{SyncUploadOutcome::waiting, std::nullopt};
            offset = *resumeAt;
            setUploading(sha, begun.uploadId, offset);
            continue;
        }
        if (answer->isComplete()) {
            markComplete(sha);
            co_return FileEnd{SyncUploadOutcome::complete, std::nullopt};
        }
        try {
            offset = answer->followingOffset(offset, length, file.size);
        } catch (const OdooError &) {
            qCInfo(lcTourSync, "Upload of %s: the server's next offset does not move forward",
                   qUtf8Printable(sha));
            co_return std::optional<FileEnd>();
        }
        setUploading(sha, begun.uploadId, offset);
    }
    // Every byte went up without the server calling the file complete: ask it again.
    co_return std::optional<FileEnd>();
}

std::optional<FileUploader::FileEnd> FileUploader::handleError(const QString &sha256,
                                                               const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncFileError &refusal) {
        qCInfo(lcTourSync, "Upload of %s refused: status %d, code \"%s\"", qUtf8Printable(sha256),
               refusal.status(), qUtf8Printable(refusal.code()));
        switch (classify(refusal)) {
        case Next::damagedFile:
            if (bumpRestarts(sha256) > damagedRestartsTolerated)
                return failEnd(sha256, damagedText);
            return std::nullopt;
        case Next::restartUpload:
            setUploading(sha256, std::nullopt, 0);
            return std::nullopt;
        case Next::beginAgain:
            return std::nullopt;
        case Next::quotaFull:
            setPending(sha256);
            return FileEnd{SyncUploadOutcome::waiting, quotaText};
        case Next::tryLater:
            return FileEnd{SyncUploadOutcome::waiting, std::nullopt};
        case Next::serviceOff:
            return FileEnd{SyncUploadOutcome::unavailable, std::nullopt};
        case Next::giveUp:
            return failEnd(sha256, refusal.message());
        }
    } catch (const NetworkError &network) {
        qCInfo(lcTourSync, "Upload of %s waits: %s", qUtf8Printable(sha256), network.what());
        return FileEnd{SyncUploadOutcome::waiting, std::nullopt};
    } catch (...) {
        qCWarning(lcTourSync, "Upload of %s failed: %s", qUtf8Printable(sha256),
                  qUtf8Printable(describeError(std::current_exception())));
    }
    return failEnd(sha256, userFacingMessage(error));
}

FileUploader::FileEnd FileUploader::failEnd(const QString &sha256,
                                            const std::optional<QString> &message)
{
    const auto [outcome, text] = fail(sha256, message);
    return FileEnd{outcome, text};
}
