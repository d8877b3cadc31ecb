#include "toursync/SopFileSync.h"

#include "api/NetworkError.h"
#include "api/SyncFileError.h"
#include "api/WhoAmIResponse.h"
#include "foundation/Clock.h"
#include "foundation/CountedNoun.h"
#include "toursync/FileUploader.h"
#include "toursync/SopUploadProgress.h"

#include <utility>

#include <QByteArray>
#include <QPointer>

namespace {

const QString recordedTourKind = QStringLiteral("recorded_tour");
const QString fileMissingCode = QStringLiteral("file_missing");

// The bytes of an image sent as Base64 text, or nothing when the text is absent, empty
// or not strict Base64 (such text stays in the body as it is).
std::optional<QByteArray> decodedImage(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return std::move(decoded.decoded);
}

void appendOnce(QStringList &list, const QString &fingerprint)
{
    if (!list.contains(fingerprint))
        list.append(fingerprint);
}

QString orDefault(const std::optional<QString> &message, const QString &fallback)
{
    return message && !message->isEmpty() ? *message : fallback;
}

} // namespace

SopFileSyncError::SopFileSyncError(Kind kind, const QString &message)
    : OrveloError(message), m_kind(kind)
{
}

SopFileSyncError SopFileSyncError::waiting(const QString &message)
{
    return {Kind::waiting, message};
}

SopFileSyncError SopFileSyncError::failed(const QString &message)
{
    return {Kind::failed, message};
}

SopFileSyncError SopFileSyncError::unavailable()
{
    return {Kind::unavailable, unavailableText};
}

QString SopFileSyncError::userFacingMessage() const
{
    // Every kind's message is written for the user already.
    return OrveloError::userFacingMessage();
}

SopFileSync::SopFileSync(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    if (m_deps.progress) {
        // The model may be torn down before the uploader at exit.
        QPointer<SopUploadProgress> progress = m_deps.progress;
        m_deps.uploader->setProgressHandler(
            [progress](const QString &tourId, int done, std::optional<int> total) {
                if (progress)
                    progress->set(tourId, done, total);
            });
    }
}

SopFileSync::~SopFileSync() = default;

QCoro::Task<bool> SopFileSync::readsFingerprints()
{
    const QString key = m_deps.serverKey ? m_deps.serverKey() : QString();
    const QDateTime askedAt = m_deps.clock->now();
    if (m_checkedFor == key && m_checkedAt.isValid() &&
        m_checkedAt.secsTo(askedAt) < answerLifetime.count())
        co_return m_cachedAnswer;

    std::optional<bool> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<WhoAmIResponse> call = m_deps.whoAmI();
        const WhoAmIResponse response = co_await std::move(call);
        answer = response.acceptsFileReferences(recordedTourKind);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without an answer the server may still take fingerprints: ask again next time.
    if (failure && isConnectionProblem(failure))
        co_return false;

    m_cachedAnswer = answer.value_or(false);
    m_checkedAt = m_deps.clock->now();
    m_checkedFor = key;
    co_return m_cachedAnswer;
}

QCoro::Task<SopFileSync::Staged> SopFileSync::stageSteps(RecordedTourCreateRequest request)
{
    QStringList fingerprints;
    for (qsizetype i = 0; i < request.steps.size(); ++i) {
        const std::optional<QString> &group = request.steps.at(i).screenshotGroup;
        // Section rows count too, so a row's name follows its place in the body.
        const QString baseName =
            group && !group->isEmpty() ? *group : QStringLiteral("step-%1").arg(i + 1);

        // The screenshot under the base name, the report image beside it.
        using Image = std::pair<std::optional<QString> RecordedTourStep::*,
                                std::optional<QString> RecordedTourStep::*>;
        const Image images[] = {
            {&RecordedTourStep::screenshotB64, &RecordedTourStep::screenshotSha256},
            {&RecordedTourStep::reportImageB64, &RecordedTourStep::reportImageSha256}};
        for (int kind = 0; kind < 2; ++kind) {
            const auto [inlineText, fingerprint] = images[kind];
            std::optional<QByteArray> bytes = decodedImage(request.steps.at(i).*inlineText);
            if (!bytes)
                continue;
            const QString name = kind == 0 ? baseName : baseName + QStringLiteral("-report");
            QCoro::Task<SyncFileRef> staging = uploader().stage(std::move(*bytes), name);
            const SyncFileRef ref = co_await std::move(staging);
            RecordedTourStep &step = request.steps[i];
            step.*fingerprint = ref.sha256;
            (step.*inlineText).reset();
            appendOnce(fingerprints, ref.sha256);
        }
    }
    co_return Staged{std::move(request), std::move(fingerprints)};
}

QCoro::Task<RecordedTourCreateResponse> SopFileSync::save(QString tourId,
                                                          RecordedTourCreateRequest request,
                                                          SaveCall save, MissingOf missingOf)
{
    if (!missingOf)
        missingOf = &SopFileSync::defaultMissingOf;
    // Queued at once, so saves run in the order they were asked.
    return m_saves.run(
        [this, tourId = std::move(tourId), request = std::move(request), save = std::move(save),
         missingOf = std::move(missingOf)] { return saveNow(tourId, request, save, missingOf); });
}

std::optional<qint64> SopFileSync::knownServerId(const QString &tourId) const
{
    const auto found = m_serverIds.constFind(serverIdKey(tourId));
    if (found == m_serverIds.cend())
        return std::nullopt;
    return *found;
}

QString SopFileSync::serverIdKey(const QString &tourId) const
{
    // A server id names a record of one server only.
    return (m_deps.serverKey ? m_deps.serverKey() : QString()) + u'\n' + tourId;
}

QCoro::Task<> SopFileSync::forget(QString tourId)
{
    // Behind the running save, which may still re-send this tour's files.
    return m_saves.run([this, tourId = std::move(tourId)]() -> QCoro::Task<> {
        uploader().forgetTour(tourId);
        co_return;
    });
}

QCoro::Task<RecordedTourCreateResponse> SopFileSync::saveThrough(SopFileSync *front, QString tourId,
                                                                 RecordedTourCreateRequest request,
                                                                 SaveCall save)
{
    if (front && co_await front->readsFingerprints()) {
        try {
            co_return co_await front->save(tourId, request, save);
        } catch (const SopFileSyncError &error) {
            if (error.kind() != SopFileSyncError::Kind::unavailable)
                throw;
        }
    }
    if (!front)
        co_return co_await save(request);
    // Inline saves take the front's turn too: a save of the same SOP asked meanwhile
    // decides between create and update only once this one is answered.
    auto inlineSave = [front, tourId, request, save]() -> QCoro::Task<RecordedTourCreateResponse> {
        RecordedTourCreateResponse answer = co_await save(request);
        front->m_serverIds.insert(front->serverIdKey(tourId), answer.tourId);
        // Whatever an earlier save left queued for this SOP is not needed any more.
        front->uploader().forgetTour(tourId);
        co_return answer;
    };
    co_return co_await front->m_saves.run(inlineSave);
}

QCoro::Task<RecordedTourCreateResponse> SopFileSync::saveNow(QString tourId,
                                                             RecordedTourCreateRequest request,
                                                             SaveCall save, MissingOf missingOf)
{
    Staged staged;
    std::optional<RecordedTourCreateResponse> answer;
    std::exception_ptr failure;
    bool refusedBySave = false; // the failure is the answer of the caller's call
    try {
        QCoro::Task<Staged> staging = stageSteps(std::move(request));
        staged = co_await std::move(staging);
        uploader().trackTour(tourId, staged.fingerprints);
        QCoro::Task<> sending = send(tourId, staged.fingerprints);
        co_await std::move(sending);
        refusedBySave = true;
        QCoro::Task<RecordedTourCreateResponse> call = save(staged.request);
        answer = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }

    const std::optional<QStringList> missing =
        !answer && refusedBySave ? missingOf(failure) : std::nullopt;
    if (missing) {
        // The server lost or never filed some of them: send those again, then save once more.
        refusedBySave = false;
        failure = nullptr;
        try {
            const QStringList again = missing->isEmpty() ? staged.fingerprints : *missing;
            uploader().markMissing(again);
            QCoro::Task<> sending = send(tourId, again);
            co_await std::move(sending);
            refusedBySave = true;
            QCoro::Task<RecordedTourCreateResponse> call = save(staged.request);
            answer = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!answer && refusedBySave && missingOf(failure)) {
            uploader().forgetTour(tourId);
            throw SopFileSyncError::failed(stillMissingText);
        }
    }

    if (answer) {
        uploader().forgetTour(tourId);
        m_serverIds.insert(serverIdKey(tourId), answer->tourId);
        co_return std::move(*answer);
    }
    // A waiting upload or a lost connection keeps the files for the next save of this
    // tour; the front's own failures have already dropped what they had to.
    if (!holdsError<SopFileSyncError>(failure) && !isConnectionProblem(failure))
        uploader().forgetTour(tourId);
    std::rethrow_exception(failure);
}

QCoro::Task<> SopFileSync::send(QString tourId, QStringList fingerprints)
{
    QCoro::Task<SyncUploadResult> uploading = uploader().upload(fingerprints, tourId);
    const SyncUploadResult result = co_await std::move(uploading);
    switch (result.outcome) {
    case SyncUploadOutcome::complete:
        co_return;
    case SyncUploadOutcome::waiting:
        throw SopFileSyncError::waiting(
            QStringLiteral("Uploading %1 of %2. ").arg(result.done).arg(countedNoun(result.total, u"screenshot")) +
            orDefault(result.message, FileUploader::stillUploadingText));
    case SyncUploadOutcome::failed:
        uploader().forgetTour(tourId);
        throw SopFileSyncError::failed(orDefault(result.message, FileUploader::couldNotSendText));
    case SyncUploadOutcome::unavailable:
        uploader().forgetTour(tourId);
        // The server changed its mind; the next question goes to it again.
        m_checkedAt = QDateTime();
        throw SopFileSyncError::unavailable();
    }
    co_return;
}

std::optional<QStringList> SopFileSync::defaultMissingOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SyncFileError &e) {
        if (e.status() == 409 && e.code() == fileMissingCode)
            return e.missing();
    } catch (...) {
    }
    return std::nullopt;
}

bool SopFileSync::isConnectionProblem(const std::exception_ptr &error)
{
    return holdsError<NetworkError>(error);
}
