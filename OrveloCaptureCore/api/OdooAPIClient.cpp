#include "api/OdooAPIClient.h"
#include "api/OdooAPIClientCall.h"

#include "settings/AccountNotifications.h"
#include "api/ErrorBodies.h"
#include "api/JsonEncodingError.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "api/SyncErrorBodies.h"
#include "api/SyncFileError.h"
#include "foundation/AtomicFile.h"

#include <cmath>

#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcApi, "com.orvelo.capture.API")

namespace {

const QString apiRoot = QStringLiteral("/api/v1/orvelo_capture");

struct DocsLinkRequest
{
    QString path;
    void encode(RecordWriter &w) const { w.set(u"path", path); }
};

struct DocsLinkResponse
{
    QString url;
    static DocsLinkResponse decode(const RecordReader &r) { return {r.required<QString>(u"url")}; }
};

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

bool holdsNonFiniteNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return !std::isfinite(value.toDouble());
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::any_of(map.cbegin(), map.cend(), holdsNonFiniteNumber);
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::any_of(list.cbegin(), list.cend(), holdsNonFiniteNumber);
    }
    default:
        return false;
    }
}

// JSON has no form for NaN or infinity; Qt would silently write null.
QByteArray jsonBody(const QVariantMap &record)
{
    if (holdsNonFiniteNumber(record))
        throw JsonEncodingError(QStringLiteral("A number in the request is not finite."));
    return serializeJson(record);
}

QNetworkReply *send(QNetworkAccessManager &network, const QNetworkRequest &request,
                    const QByteArray &method, const std::optional<QByteArray> &body)
{
    if (body) {
        if (method == "POST")
            return network.post(request, *body);
        if (method == "PUT")
            return network.put(request, *body);
        return network.sendCustomRequest(request, method, *body);
    }
    if (method == "GET")
        return network.get(request);
    if (method == "DELETE")
        return network.deleteResource(request);
    if (method == "HEAD")
        return network.head(request);
    return network.sendCustomRequest(request, method);
}

// Posted on the notification center's (main) thread after the call has thrown, so
// observers never run inside the failing call.
void announceRejectedKey(const QPointer<NotificationCenter> &notifications)
{
    if (!notifications)
        return;
    QMetaObject::invokeMethod(
        notifications.data(),
        [notifications] {
            if (notifications)
                notifications->post(AccountNotifications::authRejected);
        },
        Qt::QueuedConnection);
}

std::optional<qint64> retryAfterSeconds(const QNetworkReply &reply)
{
    bool ok = false;
    const qint64 seconds = reply.rawHeader("Retry-After").trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(seconds) : std::nullopt;
}

// Literals stay out of coroutine bodies: GCC 12 mis-compiles the lambda inside
// QStringLiteral there.
QByteArray get()
{
    return QByteArrayLiteral("GET");
}
QByteArray post()
{
    return QByteArrayLiteral("POST");
}
QByteArray put()
{
    return QByteArrayLiteral("PUT");
}
QByteArray deleteMethod()
{
    return QByteArrayLiteral("DELETE");
}
QByteArray jsonType()
{
    return QByteArrayLiteral("application/json");
}
QByteArray octetStream()
{
    return QByteArrayLiteral("application/octet-stream");
}

QString docsLinkPath()
{
    return apiRoot + QStringLiteral("/docs/link");
}

QString recordedTourPath(qint64 tourId)
{
    return apiRoot + QStringLiteral("/recorded_tour/") + QString::number(tourId);
}

QString recordedTourListPath(qint64 limit, qint64 offset)
{
    return OdooAPIClient::pathWithQuery(apiRoot + QStringLiteral("/recorded_tour"),
                                        {{QStringLiteral("limit"), QString::number(limit)},
                                         {QStringLiteral("offset"), QString::number(offset)}});
}

// The upload id comes from the server; encoded, it stays one path segment.
QString fileChunkPath(const QString &uploadId, qint64 offset)
{
    return apiRoot + QStringLiteral("/sync/files/") +
           QString::fromLatin1(QUrl::toPercentEncoding(uploadId)) + QStringLiteral("?offset=") +
           QString::number(offset);
}

QString redirectRefused()
{
    return QStringLiteral("Redirect to another origin refused");
}

QString tooManyRedirects()
{
    return QStringLiteral("Too many redirects");
}

QString sinkFailure(const QIODevice &sink)
{
    return QStringLiteral("The download could not be written: %1").arg(sink.errorString());
}

// How a call's redirects went, shared with the reply's signal handlers.
struct Hop
{
    int count = 0;
    bool tooMany = false;
    bool sinkFailed = false;
    std::optional<QUrl> reissue;
    std::optional<QUrl> refused;
};

// Moves what has arrived of a 200 answer into `sink`; other answers stay unread.
bool pourInto(QNetworkReply &reply, QIODevice &sink)
{
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return true;
    const QByteArray chunk = reply.readAll();
    return chunk.isEmpty() || sink.write(chunk) == chunk.size();
}

QString fileMissingCode()
{
    return QStringLiteral("file_missing");
}

// The JSON call's judgement of a status: up to 399 the body is the answer; above,
// the file service's missing-file refusal, the server's error text, or the status.
QCoro::Task<QByteArray> jsonAnswer(QCoro::Task<OdooAPIClient::HttpAnswer> call)
{
    const OdooAPIClient::HttpAnswer answer = co_await std::move(call);
    if (answer.status < 400)
        co_return answer.body;

    // A refusal of file references, raised alike by the file service's own calls.
    if (const std::optional<QStringList> missing =
            SyncErrorBodies::fileMissing(answer.status, answer.body)) {
        std::optional<QString> message;
        try {
            message = decodeJsonRecord<SyncErrorBody>(answer.body).message;
        } catch (const DecodingError &) {
        }
        throw SyncFileError(answer.status, fileMissingCode(), message, std::nullopt, std::nullopt,
                            std::nullopt, *missing);
    }
    std::optional<APIError> apiError;
    try {
        apiError = decodeJsonRecord<APIError>(answer.body);
    } catch (const DecodingError &) {
    }
    // The status goes with the text: whether to try again depends on it (a 503 is
    // answered with an error text as often as a 422).
    if (apiError)
        throw OdooError::serverError(apiError->error, answer.status);
    throw OdooError::httpError(answer.status);
}

QCoro::Task<QByteArray> rawDownload(QCoro::Task<OdooAPIClient::HttpAnswer> call)
{
    const OdooAPIClient::HttpAnswer answer = co_await std::move(call);
    if (answer.status != 200)
        throw OdooError::invalidResponse();
    co_return answer.body;
}

QCoro::Task<QByteArray> syncFileAnswer(QCoro::Task<OdooAPIClient::HttpAnswer> call)
{
    const OdooAPIClient::HttpAnswer answer = co_await std::move(call);
    if (answer.status >= 400)
        throw SyncFileError::from(answer.status, answer.body, answer.retryAfterSeconds);
    co_return answer.body;
}

QCoro::Task<QUrl> entryLink(QCoro::Task<DocsLinkResponse> call)
{
    const DocsLinkResponse response = co_await std::move(call);
    const QUrl url(response.url, QUrl::StrictMode);
    if (response.url.isEmpty() || !url.isValid())
        throw OdooError::invalidResponse();
    co_return url;
}

QCoro::Task<bool> deletedFlag(QCoro::Task<RecordedTourDeleteResponse> call)
{
    const RecordedTourDeleteResponse response = co_await std::move(call);
    co_return response.deleted;
}

} // namespace

OdooAPIClient::OdooAPIClient(SettingsStore &settings, NotificationCenter &notifications,
                             QNetworkAccessManager *network)
    : m_settings(settings), m_notifications(notifications),
      m_network(network ? std::shared_ptr<QNetworkAccessManager>(network, [](auto *) {})
                        : std::make_shared<QNetworkAccessManager>())
{
}

OdooAPIClient::~OdooAPIClient() = default;

bool OdooAPIClient::isConfigured() const
{
    return m_settings.isConfigured();
}

QString OdooAPIClient::apiKey() const
{
    return m_settings.apiKey();
}

QCoro::Task<OdooAPIClient::HttpAnswer> OdooAPIClient::perform(Call call)
{
    QNetworkRequest request;
    if (call.prepared) {
        request = *call.prepared;
    } else {
        if (!isConfigured())
            throw OdooError::notConfigured();
        const UserDefaults &defaults = m_settings.defaults();
        const QString database = defaults.string(SettingsKeys::odooDb).value_or(QString());
        const QString address = defaults.string(SettingsKeys::odooUrl).value_or(QString());
        request.setUrl(endpointURL(address, database, call.path));
        request.setTransferTimeout(int(m_timeout.count()));
        request.setRawHeader("Authorization", "Bearer " + apiKey().toUtf8());
        if (call.contentType)
            request.setRawHeader("Content-Type", *call.contentType);
    }
    if (call.timeout)
        request.setTransferTimeout(int(call.timeout->count()));
    for (const auto &[name, value] : std::as_const(call.headers))
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Only the server answers, never a local cache (a 304 is the caller's to judge).
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);

    std::optional<QByteArray> body;
    if (const auto *record = std::get_if<QVariantMap>(&call.body))
        body = jsonBody(*record);
    else if (const auto *bytes = std::get_if<QByteArray>(&call.body))
        body = *bytes;

    // Everything used after the wait is held here, not through `this`.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const QPointer<NotificationCenter> notifications(&m_notifications);
    const bool followEveryHop = call.prepared.has_value();
    const QUrl origin = followEveryHop ? call.origin : request.url();
    const std::shared_ptr<QIODevice> sink = call.sink;
    auto hop = std::make_shared<Hop>();

    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    for (;;) {
        reply.reset(send(*network, request, call.method, body));
        QNetworkReply *const replyPtr = reply.get();
        const bool keyed = request.hasRawHeader("Authorization");
        QObject::connect(
            replyPtr, &QNetworkReply::redirected, replyPtr,
            [replyPtr, origin, hop, followEveryHop, keyed](const QUrl &target) {
                if (followEveryHop) {
                    if (++hop->count > OdooAPICall::maxRedirects) {
                        hop->tooMany = true;
                        replyPtr->abort();
                    } else if (!keyed || isSameOrigin(origin, target)) {
                        Q_EMIT replyPtr->redirectAllowed();
                    } else {
                        // Qt would carry the key along; the hop goes out afresh without it.
                        hop->reissue = target;
                        replyPtr->abort();
                    }
                    return;
                }
                if (isSameOrigin(origin, target)) {
                    Q_EMIT replyPtr->redirectAllowed();
                    return;
                }
                // Following would hand the key to another server, or send it in the
                // clear after https.
                qCWarning(lcApi).noquote().nospace()
                    << "Not following a redirect from " << origin.scheme() << "://"
                    << origin.host() << " to " << target.scheme() << "://" << target.host();
                hop->refused = target;
                replyPtr->abort();
            });
        if (sink) {
            QObject::connect(replyPtr, &QNetworkReply::readyRead, replyPtr, [replyPtr, sink, hop] {
                if (!pourInto(*replyPtr, *sink)) {
                    hop->sinkFailed = true;
                    replyPtr->abort();
                }
            });
        }

        co_await replyPtr;

        if (!hop->reissue)
            break;
        request.setUrl(*std::exchange(hop->reissue, std::nullopt));
        request.setRawHeader("Authorization", QByteArray());
    }

    if (hop->refused) {
        if (isLoginBounce(*hop->refused)) {
            announceRejectedKey(notifications);
            throw OdooError::httpError(401);
        }
        throw NetworkError(QNetworkReply::InsecureRedirectError, redirectRefused());
    }
    if (hop->tooMany)
        throw NetworkError(QNetworkReply::TooManyRedirectsError, tooManyRedirects());
    if (hop->sinkFailed)
        throw FileWriteError(sinkFailure(*sink));
    const int status = httpStatusOrThrow(*reply);
    if (isLoginBounce(reply->url())) {
        announceRejectedKey(notifications);
        throw OdooError::httpError(401);
    }
    HttpAnswer answer{status, QByteArray(), retryAfterSeconds(*reply)};
    if (reply->hasRawHeader("ETag"))
        answer.etag = reply->rawHeader("ETag");
    answer.contentDisposition = reply->rawHeader("Content-Disposition");
    if (!sink)
        answer.body = reply->readAll();
    else if (!pourInto(*reply, *sink))
        throw FileWriteError(sinkFailure(*sink));
    co_return answer;
}

QCoro::Task<QByteArray> OdooAPIClient::sendJson(const QString &path, const QByteArray &method,
                                                std::optional<QVariantMap> body)
{
    Call call{method, path, std::monostate(), jsonType()};
    if (body)
        call.body = std::move(*body);
    return jsonAnswer(perform(std::move(call)));
}

QCoro::Task<QByteArray> OdooAPIClient::downloadData(const QString &path)
{
    return rawDownload(perform(Call{get(), path, std::monostate(), std::nullopt}));
}

QCoro::Task<QUrl> OdooAPIClient::createDocsLink(const QString &docsPath)
{
    return entryLink(request<DocsLinkResponse>(docsLinkPath(), post(), DocsLinkRequest{docsPath}));
}

QCoro::Task<RecordedTourCreateResponse>
OdooAPIClient::createRecordedTour(const RecordedTourCreateRequest &payload)
{
    return request<RecordedTourCreateResponse>(apiRoot + QStringLiteral("/recorded_tour"), post(),
                                               payload);
}

QCoro::Task<RecordedTourCreateResponse>
OdooAPIClient::updateRecordedTour(qint64 tourId, const RecordedTourCreateRequest &payload)
{
    return request<RecordedTourCreateResponse>(recordedTourPath(tourId), post(), payload);
}

QCoro::Task<RecordedTourListResponse> OdooAPIClient::listRecordedTours(qint64 limit, qint64 offset)
{
    return request<RecordedTourListResponse>(recordedTourListPath(limit, offset), get());
}

QCoro::Task<RecordedTourFetchResponse> OdooAPIClient::getRecordedTour(qint64 tourId)
{
    return request<RecordedTourFetchResponse>(recordedTourPath(tourId), get());
}

QCoro::Task<bool> OdooAPIClient::deleteRecordedTour(qint64 tourId)
{
    return deletedFlag(
        request<RecordedTourDeleteResponse>(recordedTourPath(tourId), deleteMethod()));
}

QCoro::Task<QByteArray> OdooAPIClient::sendSyncFile(const QByteArray &method, const QString &path,
                                                    const QByteArray &body,
                                                    const QByteArray &contentType)
{
    return syncFileAnswer(perform(Call{method, path, body, contentType}));
}

QCoro::Task<SyncFileBeginResponse>
OdooAPIClient::beginFileUpload(const SyncFileBeginRequest &request)
{
    RecordWriter writer;
    request.encode(writer);
    return decoded<SyncFileBeginResponse>(
        sendSyncFile(post(), apiRoot + QStringLiteral("/sync/files/begin"),
                     jsonBody(writer.map()), jsonType()));
}

QCoro::Task<SyncFilePutResponse> OdooAPIClient::putFileChunk(const QString &uploadId, qint64 offset,
                                                             const QByteArray &chunk)
{
    return decoded<SyncFilePutResponse>(
        sendSyncFile(put(), fileChunkPath(uploadId, offset), chunk, octetStream()));
}
