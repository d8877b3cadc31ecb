#include "dailyreport/DcrSyncEngine.h"

#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "dailyreport/DcrAPI.h"
#include "foundation/OrveloError.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

Q_LOGGING_CATEGORY(lcDcrSyncEngine, "com.orvelo.capture.DcrSyncEngine")

// The log lines live in plain functions: coroutine bodies keep off string literals (GCC 12)
// and read as the steps they take. Photo data and request bodies are never logged.
namespace {

QString newLocalId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// What an error says for the log: its own text (the server's words, the decoding path),
// with the status a server's text came with.
QString said(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OdooError &odoo) {
        if (odoo.kind() == OdooError::Kind::ServerError && odoo.statusCode() != 0)
            return QStringLiteral("HTTP %1: %2")
                .arg(odoo.statusCode())
                .arg(odoo.errorDescription());
    } catch (...) {
    }
    return describeError(error);
}

// The server's own words of a refusal, as the screen shows them.
QString refusalText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OdooError &odoo) {
        return odoo.errorDescription();
    } catch (...) {
    }
    return describeError(error);
}

// A today or create answer is taken only for the report it was asked for.
void expectDetailOf(const DcrDetailDTO &detail, qint64 siteId, const QString &date)
{
    if (detail.siteId != siteId || detail.detailDate != date) {
        qCWarning(lcDcrSyncEngine).noquote()
            << QStringLiteral("DcrSyncEngine: the server answered report #%1 of site %2 on "
                              "\"%3\" for site %4 on %5")
                   .arg(detail.id)
                   .arg(detail.siteId)
                   .arg(detail.detailDate)
                   .arg(siteId)
                   .arg(date);
        throw OdooError::invalidResponse();
    }
}

void logPassFailed(const std::exception_ptr &error)
{
    qCWarning(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine.sync failed: %1").arg(said(error));
}

void logRefDataRefreshed(qsizetype sites, qsizetype categories)
{
    qCInfo(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine: ref data refreshed (%1 sites, %2 categories)")
               .arg(sites)
               .arg(categories);
}

void logRefDataFailed(const std::exception_ptr &error)
{
    qCWarning(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine: ref data refresh failed: %1").arg(said(error));
}

// `kind` is "detail" or "line": what the server filed, or had filed already.
void logFiled(const char *kind, const QString &localId, qint64 odooId, bool alreadyFiled)
{
    qCInfo(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine: %1 %2 → Odoo #%3%4")
               .arg(QLatin1String(kind), localId)
               .arg(odooId)
               .arg(alreadyFiled ? QStringLiteral(" (already filed)") : QString());
}

// `kind` is "detail", "line" or "photo".
void logRefused(const char *kind, const QString &localId, const std::exception_ptr &error)
{
    qCWarning(lcDcrSyncEngine).noquote() << QStringLiteral("DcrSyncEngine: %1 %2 refused: %3")
                                                .arg(QLatin1String(kind), localId, said(error));
}

void logLineEdited(const QString &localId, qint64 odooId)
{
    qCInfo(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine: line %1 edit → Odoo #%2").arg(localId).arg(odooId);
}

void logLineEditRefused(const QString &localId, const std::exception_ptr &error)
{
    qCWarning(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine: line %1 edit refused: %2").arg(localId, said(error));
}

void logPhotoMissing(const QString &path)
{
    qCWarning(lcDcrSyncEngine).noquote()
        << QStringLiteral("DcrSyncEngine: photo file missing at %1").arg(path);
}

void logPhotoFiled(const QString &localId, qint64 attachmentId)
{
    qCInfo(lcDcrSyncEngine).noquote() << QStringLiteral("DcrSyncEngine: photo %1 → attachment #%2")
                                             .arg(localId)
                                             .arg(attachmentId);
}

// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

DcrPhotoUploadRequest photoRequest(qint64 detailId, const LocalDcrPhoto &photo,
                                   const QByteArray &data)
{
    return {detailId, QFileInfo(photo.localPath).fileName(), QString::fromLatin1(data.toBase64()),
            DcrSyncEngine::photoMimetype(photo.localPath), photo.localId};
}

DcrLineAddRequest addRequest(qint64 detailId, const LocalDcrLine &line)
{
    return {detailId,        line.title,    line.description, line.activityType,
            line.categoryId, line.sequence, line.localId};
}

DcrLineUpdateRequest updateRequest(qint64 lineId, const LocalDcrLine &line)
{
    return {lineId, line.title, line.description, line.activityType, line.categoryId};
}

LocalDcrDetail adopted(const LocalDcrDetail &local, const DcrDetailDTO &server)
{
    LocalDcrDetail detail = local;
    detail.odooId = server.id;
    detail.state = server.state;
    detail.syncStatus = DcrSyncStatus::synced;
    return detail;
}

LocalDcrDetail newDraft(qint64 siteId, const QString &date)
{
    LocalDcrDetail detail;
    detail.localId = newLocalId();
    detail.siteId = siteId;
    detail.detailDate = date;
    return detail;
}

} // namespace

DcrSyncEngine::DcrSyncEngine(DcrAPI &api, DcrStore &store, std::function<bool()> isOnline,
                             QObject *parent)
    : QObject(parent), m_api(api), m_store(store), m_isOnline(std::move(isOnline))
{
}

DcrSyncEngine::~DcrSyncEngine() = default;

QString DcrSyncEngine::lastError() const
{
    return m_lastError ? userFacingMessage(m_lastError) : QString();
}

void DcrSyncEngine::setSyncing(bool syncing)
{
    if (m_isSyncing == syncing)
        return;
    m_isSyncing = syncing;
    Q_EMIT isSyncingChanged(syncing);
}

void DcrSyncEngine::setLastError(std::exception_ptr error)
{
    if (!error && !m_lastError)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void DcrSyncEngine::notifyIfIdle()
{
    if (!isBusy())
        Q_EMIT becameIdle();
}

QCoro::Task<> DcrSyncEngine::sync()
{
    if (m_isSyncing || !m_isOnline())
        co_return;
    // Both before the first suspension: a second sync() meanwhile must see the pass.
    setSyncing(true);
    setLastError(nullptr);
    std::exception_ptr failure;
    try {
        const auto job = [this] { return runPass(); };
        co_await m_work.run(job);
    } catch (...) {
        // runPass records its own failures; this keeps isSyncing from sticking at true.
        failure = std::current_exception();
    }
    if (failure)
        setLastError(failure);
    setSyncing(false);
    notifyIfIdle();
}

QCoro::Task<> DcrSyncEngine::runPass()
{
    co_await refreshRefDataIfNeeded();
    std::exception_ptr failure;
    try {
        co_await pushPendingDetails();
        co_await pushPendingLines();
        co_await pushPendingLineUpdates();
        co_await uploadPendingPhotos();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logPassFailed(failure);
        setLastError(failure);
    }
}

QCoro::Task<> DcrSyncEngine::refreshRefDataIfNeeded()
{
    const std::optional<double> age = m_store.sitesAge();
    if (age && *age <= refDataMaxAge)
        co_return;
    std::exception_ptr failure;
    try {
        const DcrContextResponse context = co_await m_api.getDcrContext();
        m_store.replaceSites(context.sites);
        m_store.replaceCategories(context.categories);
        logRefDataRefreshed(context.sites.size(), context.categories.size());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logRefDataFailed(failure);
}

QCoro::Task<> DcrSyncEngine::pushPendingDetails()
{
    const QList<LocalDcrDetail> details = m_store.pendingDetails();
    for (const LocalDcrDetail &detail : details) {
        // A create whose answer was lost has filed the report all the same: ask for the
        // day's report first, so a second create does not file a second one. The server
        // refusing the question (no report that day) lets the create go ahead; anything
        // else (no answer, a server fault) ends the pass like a failed create would.
        std::optional<DcrDetailDTO> filed;
        std::exception_ptr failure;
        try {
            const DcrTodayResponse answer =
                co_await m_api.getDcrToday(detail.siteId, detail.detailDate);
            expectDetailOf(answer.detail, detail.siteId, detail.detailDate);
            filed = answer.detail;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !isRefusal(failure))
            std::rethrow_exception(failure);
        if (filed) {
            m_refusals.remove(detail.localId);
            m_store.saveDetail(adopted(detail, *filed));
            mergeServerLines(filed->lines, detail.localId);
            logFiled("detail", detail.localId, filed->id, true);
            continue;
        }

        failure = nullptr;
        try {
            const DcrDetailCreateRequest request{detail.siteId, detail.detailDate};
            const DcrTodayResponse created = co_await m_api.createDcrDetail(request);
            expectDetailOf(created.detail, detail.siteId, detail.detailDate);
            filed = created.detail;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!isRefusal(failure))
                std::rethrow_exception(failure);
            // Refused for good: marked, so the other reports are not held up behind it.
            m_store.markDetailRefused(detail.localId);
            m_refusals.insert(detail.localId, refusalText(failure));
            logRefused("detail", detail.localId, failure);
            continue;
        }
        m_refusals.remove(detail.localId);
        m_store.markDetailSynced(detail.localId, filed->id);
        mergeServerLines(filed->lines, detail.localId);
        logFiled("detail", detail.localId, filed->id, false);
    }
}

QCoro::Task<> DcrSyncEngine::pushPendingLines()
{
    const QList<LocalDcrLine> lines = m_store.pendingLines();
    for (const LocalDcrLine &line : lines) {
        const std::optional<LocalDcrDetail> detail = m_store.detail(line.detailLocalId);
        if (!detail || !detail->odooId)
            continue;
        const DcrLineAddRequest request = addRequest(*detail->odooId, line);
        std::optional<DcrLineAddResponse> added;
        std::exception_ptr failure;
        try {
            added = co_await m_api.addDcrLine(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!isRefusal(failure))
                std::rethrow_exception(failure);
            m_store.markLineRefused(line.localId, line);
            logRefused("line", line.localId, failure);
            continue;
        }
        m_store.markLineSynced(line.localId, added->lineId, line);
        logFiled("line", line.localId, added->lineId, added->duplicate);
    }
}

QCoro::Task<> DcrSyncEngine::pushPendingLineUpdates()
{
    const QList<LocalDcrLine> lines = m_store.pendingLineUpdates();
    for (const LocalDcrLine &line : lines) {
        if (!line.odooId)
            continue;
        const qint64 lineId = *line.odooId;
        const DcrLineUpdateRequest request = updateRequest(lineId, line);
        std::exception_ptr failure;
        try {
            co_await m_api.updateDcrLine(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!isRefusal(failure))
                std::rethrow_exception(failure);
            m_store.markLineRefused(line.localId, line);
            logLineEditRefused(line.localId, failure);
            continue;
        }
        m_store.markLineSynced(line.localId, lineId, line);
        logLineEdited(line.localId, lineId);
    }
}

QCoro::Task<> DcrSyncEngine::uploadPendingPhotos()
{
    const QList<LocalDcrPhoto> photos = m_store.pendingPhotos();
    for (const LocalDcrPhoto &photo : photos) {
        const std::optional<LocalDcrDetail> detail = m_store.detail(photo.detailLocalId);
        if (!detail || !detail->odooId)
            continue;
        std::optional<DcrPhotoUploadRequest> request;
        {
            const std::optional<QByteArray> data = readWhole(photo.localPath);
            if (!data) {
                logPhotoMissing(photo.localPath);
                continue;
            }
            request = photoRequest(*detail->odooId, photo, *data);
        }
        std::optional<DcrPhotoUploadResponse> uploaded;
        std::exception_ptr failure;
        // Until its answer the server may file the photo: the screen offers no Remove.
        setPhotoInFlight(photo.localId);
        try {
            uploaded = co_await m_api.uploadDcrPhoto(*request);
        } catch (...) {
            failure = std::current_exception();
        }
        setPhotoInFlight(QString());
        request.reset(); // the Base64 text can be large; not kept for the next photo
        if (failure) {
            if (!isRefusal(failure))
                std::rethrow_exception(failure);
            m_store.markPhotoRefused(photo.localId);
            logRefused("photo", photo.localId, failure);
            continue;
        }
        m_store.markPhotoSynced(photo.localId, uploaded->attachmentId);
        logPhotoFiled(photo.localId, uploaded->attachmentId);
    }
}

QCoro::Task<LocalDcrDetail> DcrSyncEngine::loadOrCreateToday(qint64 siteId, const QString &date)
{
    const QString day = date;
    std::optional<LocalDcrDetail> shown;
    std::exception_ptr failure;
    try {
        // Through the pass queue: a today load in the middle of a pass could file the
        // report the pass is creating a second time, or hand one local report two ids.
        // A named job: GCC 12 destroys a temporary argument of an awaited call twice,
        // and this one holds a copy of the day.
        const auto job = [this, siteId, day] { return today(siteId, day); };
        shown = co_await m_work.run(job);
    } catch (...) {
        failure = std::current_exception();
    }
    notifyIfIdle();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*shown);
}

QCoro::Task<LocalDcrDetail> DcrSyncEngine::today(qint64 siteId, QString date)
{
    const std::optional<LocalDcrDetail> local = m_store.detailForDate(date, siteId);
    if (m_isOnline()) {
        std::optional<DcrTodayResponse> answer;
        try {
            answer = co_await m_api.getDcrToday(siteId, date);
            expectDetailOf(answer->detail, siteId, date);
        } catch (...) {
            // Unreachable, refused or another report: the local report is shown instead.
            answer.reset();
        }
        if (answer) {
            const LocalDcrDetail detail =
                adopted(local ? *local : newDraft(siteId, date), answer->detail);
            m_store.saveDetail(detail);
            mergeServerLines(answer->detail.lines, detail.localId);
            co_return detail;
        }
    }
    if (local)
        co_return *local;
    const LocalDcrDetail draft = newDraft(siteId, date);
    m_store.saveDetail(draft);
    co_return draft;
}

void DcrSyncEngine::mergeServerLines(const QList<DcrLineDTO> &serverLines,
                                     const QString &detailLocalId)
{
    const QList<LocalDcrLine> local = m_store.lines(detailLocalId);
    for (qsizetype i = 0; i < serverLines.size(); ++i) {
        const DcrLineDTO &server = serverLines[i];
        const qint64 sequence = server.sequence > 0 ? server.sequence : (i + 1) * 10;
        const std::optional<QString> uuid =
            server.clientUuid && !server.clientUuid->isEmpty() ? server.clientUuid : std::nullopt;

        auto match = std::find_if(local.cbegin(), local.cend(), [&](const LocalDcrLine &line) {
            return line.odooId == server.id;
        });
        if (match == local.cend() && uuid) {
            match = std::find_if(local.cbegin(), local.cend(),
                                 [&](const LocalDcrLine &line) { return line.localId == *uuid; });
        }

        if (match == local.cend()) {
            LocalDcrLine line;
            // The uuid may already name a line of another report (a repeated or foreign
            // uuid): that line is not this one and must not be overwritten.
            line.localId = uuid && !m_store.line(*uuid) ? *uuid : newLocalId();
            line.odooId = server.id;
            line.detailLocalId = detailLocalId;
            line.title = server.title;
            line.description = server.description.value_or(QString());
            line.activityType = server.activityType;
            line.categoryId = server.categoryId;
            line.sequence = sequence;
            line.syncStatus = DcrSyncStatus::synced;
            m_store.saveLine(line);
        } else if (match->syncStatus == DcrSyncStatus::synced) {
            LocalDcrLine line = *match;
            line.odooId = server.id;
            line.title = server.title;
            line.description = server.description.value_or(QString());
            line.activityType = server.activityType;
            line.categoryId = server.categoryId;
            line.sequence = sequence;
            m_store.saveLine(line);
        } else if (!match->odooId) {
            // Filed on the server, but edited here since: the id is taken and the local
            // content goes out as an edit on the next pass.
            LocalDcrLine line = *match;
            line.odooId = server.id;
            m_store.saveLine(line);
        }
        // Unsent with a server id: the local edit wins until it has been sent.
    }
}

void DcrSyncEngine::retryPhoto(const QString &localId)
{
    m_store.markPhotoPending(localId);
}

void DcrSyncEngine::retryDetail(const QString &localId)
{
    m_store.markDetailPending(localId);
    m_refusals.remove(localId);
}

void DcrSyncEngine::setPhotoInFlight(const QString &localId)
{
    if (m_photoInFlight == localId)
        return;
    m_photoInFlight = localId;
    Q_EMIT photoInFlightChanged();
}

bool DcrSyncEngine::isRefusal(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const OdooError &odoo) {
        const int status = odoo.statusCode();
        // A text built here, without a status, is the caller's own refusal.
        if (odoo.kind() == OdooError::Kind::ServerError && status == 0)
            return true;
        if (odoo.kind() != OdooError::Kind::HttpError &&
            odoo.kind() != OdooError::Kind::ServerError)
            return false;
        // Whatever the body says: a server fault, a refused key, a time-out or a
        // slow-down is worth trying again later.
        return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
    } catch (...) {
        return false;
    }
}

QString DcrSyncEngine::photoMimetype(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"png")
        return QStringLiteral("image/png");
    if (extension == u"jpg" || extension == u"jpeg")
        return QStringLiteral("image/jpeg");
    if (extension == u"heic")
        return QStringLiteral("image/heic");
    if (extension == u"gif")
        return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}
