#include "drawings/data/DrawingCalls.h"

#include "api/ErrorBodies.h"
#include "api/NetworkError.h"
#include "api/OdooAPIClient.h"
#include "api/OdooAPIClientCall.h"
#include "api/OdooError.h"
#include "api/ProjectRecords.h"
#include "drawings/DrawingsServerFolder.h"
#include "drawings/data/CurrentSetCache.h"
#include "drawings/viewer/ViewerSession.h"
#include "foundation/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

namespace {

constexpr std::chrono::milliseconds currentSetTimeout{60'000};
constexpr std::chrono::milliseconds downloadTimeout{120'000};

// Literals stay out of coroutine bodies (GCC 12).
QByteArray getMethod()
{
    return QByteArrayLiteral("GET");
}

QString drawingProjectsPath()
{
    return QStringLiteral("/api/v1/doc_control/projects");
}

QString generalProjectsPath()
{
    return QStringLiteral("/api/v1/orvelo_capture/projects");
}

QString currentSetPath(qint64 projectId, qint64 offset)
{
    return OdooAPIClient::pathWithQuery(
        QStringLiteral("/api/v1/doc_control/current_set"),
        {{QStringLiteral("project_id"), QString::number(projectId)},
         {QStringLiteral("limit"), QString::number(CurrentSetPaging::pageSize)},
         {QStringLiteral("offset"), QString::number(offset)}});
}

QString clientGone()
{
    return QStringLiteral("The client was closed during the call");
}

QString expiredLink()
{
    return QStringLiteral("The download link expired. Sync again to get a fresh one.");
}


// A failed answer: the server's "error" text when the body carries one, else the status.
OdooError failedAnswer(int status, const QByteArray &body)
{
    try {
        return OdooError::serverError(decodeJsonRecord<APIError>(body).error);
    } catch (const DecodingError &) {
        return OdooError::httpError(status);
    }
}

bool isPlainNotFound(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OdooError &odooError) {
        return odooError.kind() == OdooError::Kind::HttpError && odooError.statusCode() == 404;
    } catch (...) {
        return false;
    }
}

QList<DrawingProject> drawingProjectsOf(const ProjectsResponse &general)
{
    QList<DrawingProject> projects;
    projects.reserve(general.projects.size());
    for (const Project &project : general.projects)
        projects.append(DrawingProject{project.id, project.name, {}, {}, {}});
    return projects;
}

OdooAPIClient::Call currentSetCall(qint64 projectId, qint64 offset,
                                   const std::optional<QString> &ifNoneMatch)
{
    OdooAPIClient::Call call{getMethod(), currentSetPath(projectId, offset),
                             std::monostate(), std::nullopt};
    call.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    if (ifNoneMatch)
        call.headers.append({QByteArrayLiteral("If-None-Match"), ifNoneMatch->toUtf8()});
    call.timeout = currentSetTimeout;
    return call;
}

} // namespace

namespace CurrentSetPaging {

std::optional<qint64> nextOffset(const QList<CurrentSetResponse> &pages)
{
    if (pages.isEmpty() || !pages.first().total)
        return std::nullopt;
    qint64 count = 0;
    for (const CurrentSetResponse &page : pages)
        count += page.sheets.size();
    if (count < *pages.first().total && !pages.last().sheets.isEmpty())
        return count;
    return std::nullopt;
}

CurrentSetResponse merge(const QList<CurrentSetResponse> &pages)
{
    if (pages.isEmpty())
        return CurrentSetResponse{};
    CurrentSetResponse merged{pages.first().projectId, pages.first().generatedAt, {},
                              pages.first().total};
    QSet<qint64> seen;
    for (const CurrentSetResponse &page : pages) {
        for (const DrawingSheet &sheet : page.sheets) {
            if (!seen.contains(sheet.sheetRevisionId)) {
                seen.insert(sheet.sheetRevisionId);
                merged.sheets.append(sheet);
            }
        }
    }
    return merged;
}

} // namespace CurrentSetPaging

namespace SheetDownloadRequest {

QNetworkRequest make(const QString &downloadUrl, const QUrl &base, const QString &apiKey)
{
    QUrl url;
    if (ViewerSession::isSafeRelativePath(downloadUrl)) {
        url = base.resolved(QUrl(downloadUrl, QUrl::StrictMode));
        if (!url.isValid() || url.isRelative())
            throw OdooError::invalidURL();
    } else {
        url = QUrl(downloadUrl, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
            throw OdooError::invalidURL();
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(downloadTimeout.count()));
    if (!apiKey.isEmpty() && ViewerSession::sameOrigin(url, base))
        request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    return request;
}

} // namespace SheetDownloadRequest

QCoro::Task<QList<DrawingProject>> OdooAPIClient::getDrawingProjects()
{
    std::exception_ptr failure;
    try {
        const DrawingProjectsResponse response =
            co_await request<DrawingProjectsResponse>(drawingProjectsPath(), getMethod());
        co_return response.projects;
    } catch (...) {
        failure = std::current_exception();
    }
    // A server without the drawings module: its plain 404 page carries no error text.
    if (!isPlainNotFound(failure))
        std::rethrow_exception(failure);
    const ProjectsResponse general =
        co_await request<ProjectsResponse>(generalProjectsPath(), getMethod());
    co_return drawingProjectsOf(general);
}

QCoro::Task<CurrentSetResponse> OdooAPIClient::getCurrentSet(qint64 projectId, bool useCache)
{
    const UserDefaults &defaults = m_settings.defaults();
    const QString serverKey =
        DrawingsServerFolder::serverKey(defaults.string(SettingsKeys::odooUrl).value_or(QString()),
                                        defaults.string(SettingsKeys::odooDb).value_or(QString()));
    CurrentSetCache &cache = CurrentSetCache::of(m_notifications);
    const QPointer<CurrentSetCache> cacheAlive(&cache);
    const quint64 generation = cache.generation();
    const std::optional<CurrentSetCache::Entry> entry =
        useCache ? cache.entry(serverKey, projectId) : std::nullopt;

    QList<CurrentSetResponse> pages;
    std::optional<QByteArray> firstEtag;
    qint64 offset = 0;
    const std::weak_ptr<const bool> alive = m_alive;
    for (;;) {
        if (alive.expired())
            throw NetworkError(QNetworkReply::OperationCanceledError, clientGone());
        const std::optional<QString> condition =
            offset == 0 && entry ? std::optional<QString>(entry->etag) : std::nullopt;
        const HttpAnswer answer = co_await perform(currentSetCall(projectId, offset, condition));
        if (answer.status == 304 && offset == 0 && entry)
            co_return entry->set;
        if (answer.status != 200)
            throw failedAnswer(answer.status, answer.body);
        pages.append(decodeJsonRecord<CurrentSetResponse>(answer.body));
        if (offset == 0)
            firstEtag = answer.etag;
        const std::optional<qint64> next = CurrentSetPaging::nextOffset(pages);
        if (!next)
            break;
        offset = *next;
    }
    CurrentSetResponse merged = CurrentSetPaging::merge(pages);
    if (firstEtag && cacheAlive)
        cacheAlive->store(serverKey, projectId,
                          CurrentSetCache::Entry{QString::fromUtf8(*firstEtag), merged}, generation);
    co_return merged;
}

QCoro::Task<> OdooAPIClient::downloadSheet(const DrawingSheet &sheet, const QString &destinationRef)
{
    const QString destination = destinationRef; // the caller's may be gone after the wait
    const QString address = trimmedOfSlashes(
        m_settings.defaults().string(SettingsKeys::odooUrl).value_or(QString()));
    const QUrl base(address, QUrl::StrictMode);
    if (address.isEmpty() || !base.isValid() || base.isRelative())
        throw OdooError::invalidURL();

    Call call{getMethod(), QString(), std::monostate(), std::nullopt};
    call.prepared = SheetDownloadRequest::make(sheet.downloadUrl, base, apiKey());
    call.origin = base;
    // The answer lands beside its destination, so the final move is a rename.
    auto received = std::make_shared<QTemporaryFile>(
        QFileInfo(destination).absolutePath() + QStringLiteral("/.download-XXXXXX"));
    if (!received->open())
        throw FileWriteError(QStringLiteral("The download could not be started: %1")
                                 .arg(received->errorString()));
    call.sink = received;

    const HttpAnswer answer = co_await perform(std::move(call));
    if (answer.status == 403 || answer.status == 410)
        throw OdooError::serverError(expiredLink());
    if (answer.status != 200)
        throw OdooError::httpError(answer.status);
    if (!received->flush() || !received->rename(destination))
        throw FileWriteError(QStringLiteral("The downloaded file could not be stored: %1")
                                 .arg(received->errorString()));
    received->setAutoRemove(false);
}
