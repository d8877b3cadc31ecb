#pragma once

#include "api/FileSyncRecords.h"
#include "api/RecordedTourRecords.h"
#include "api/SyncFileTransport.h"
#include "foundation/RecordCodec.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class NotificationCenter;
class QNetworkAccessManager;
class SettingsStore;
struct CurrentSetResponse;
struct DrawingProject;
struct DrawingSheet;
struct DownloadedServerFile;

// The client of the connected server's REST API. It holds no server state: every call
// reads the address ("odoo_url"), database ("odoo_db") and API key afresh, sends
// "Authorization: Bearer <key>", and adds "db=<name>" to the query when a database is
// set. Each component keeps its own instance; the QNetworkAccessManager is the
// application's shared one (the client makes its own when none is given).
//
// Failures are thrown: OdooError (not configured, bad address, refused key, failure
// status), NetworkError (no HTTP answer), DecodingError (an answer that does not fit
// its record), SyncFileError (the file service's refusals). userFacingMessage() words
// any of them for the user. A call that the server bounced to its sign-in page has
// had its key refused: it posts AccountNotifications::authRejected (queued to the
// notification center's thread) and throws OdooError 401.
//
// The API key goes only to the configured server: a redirect is followed only to the
// same scheme, host and port. Nothing a call sends is logged.
//
// Use on the main thread. A call in flight may outlive the client; it then ends
// without touching it.
class OdooAPIClient : public SyncFileTransport
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    OdooAPIClient(SettingsStore &settings, NotificationCenter &notifications,
                  QNetworkAccessManager *network = nullptr);
    ~OdooAPIClient() override;
    OdooAPIClient(const OdooAPIClient &) = delete;
    OdooAPIClient &operator=(const OdooAPIClient &) = delete;

    // A server address and an API key are stored (the settings store's rule).
    bool isConfigured() const;
    QString apiKey() const;

    // The canonical form of a server address as typed or pasted: trimmed, with
    // "https://" added when no scheme is given ("http://" for this computer's own
    // addresses), without trailing "/" and without the server's web-client suffixes
    // such as "/web/login" or "/odoo".
    static QString normalizeServerURL(const QString &raw);

    // The server address without "/" at either end, as calls join paths to it.
    static QString trimmedOfSlashes(const QString &serverAddress);

    // The call ended on the server's sign-in page: it refused the key.
    static bool isLoginBounce(const QUrl &finalAddress);

    // The address of `path` (beginning with "/", optionally with its own query) on
    // the server, with "db=<database>" added when a database is given. The database
    // name is percent-encoded, so no character in it can add or hide query items.
    // Throws OdooError::invalidURL when the result is not an absolute URL.
    static QUrl endpointURL(const QString &serverAddress, const QString &database,
                            const QString &path);

    // `path` followed by a query of `items`, each key and value percent-encoded.
    static QString pathWithQuery(const QString &path,
                                 const QList<std::pair<QString, QString>> &items);

    // Whether a redirect from `from` to `to` may carry the API key: same scheme, host
    // and port.
    static bool isSameOrigin(const QUrl &from, const QUrl &to);

    // Every call below returns a task that is already running. Arguments are taken by
    // reference and copied before the call returns, so a coroutine may pass
    // temporaries (GCC 12 destroys temporaries handed straight to an awaited
    // coroutine's by-value parameters twice).

    // The authenticated JSON call: `method` on `path`, the answer decoded as
    // `Response`. Statuses up to 399 are answers; 400 and above are thrown.
    template<typename Response>
    QCoro::Task<Response> request(const QString &path, const QByteArray &method)
    {
        return decoded<Response>(sendJson(path, method, std::nullopt));
    }

    // As above, with `body` encoded as the JSON body.
    template<typename Response, typename Body>
    QCoro::Task<Response> request(const QString &path, const QByteArray &method, const Body &body)
    {
        RecordWriter writer;
        body.encode(writer);
        return decoded<Response>(sendJson(path, method, writer.map()));
    }

    // The raw bytes of an authenticated GET. Only status 200 is an answer; any other
    // status throws OdooError::invalidResponse.
    QCoro::Task<QByteArray> downloadData(const QString &path);

    // An entry address into the documentation site for the page `docsPath`.
    QCoro::Task<QUrl> createDocsLink(const QString &docsPath);

    // POST recorded_tour: a new SOP on the server.
    QCoro::Task<RecordedTourCreateResponse>
    createRecordedTour(const RecordedTourCreateRequest &payload);
    QCoro::Task<RecordedTourCreateResponse>
    updateRecordedTour(qint64 tourId, const RecordedTourCreateRequest &payload);
    QCoro::Task<RecordedTourListResponse> listRecordedTours(qint64 limit, qint64 offset);
    QCoro::Task<RecordedTourFetchResponse> getRecordedTour(qint64 tourId);
    // The server's "deleted" answer.
    QCoro::Task<bool> deleteRecordedTour(qint64 tourId);

    // A call of the file service: the raw answer for statuses up to 399; a
    // SyncFileError from the error body and the "Retry-After" header otherwise.
    QCoro::Task<QByteArray> sendSyncFile(const QByteArray &method, const QString &path,
                                         const QByteArray &body, const QByteArray &contentType);
    // POST sync/files/begin with the file's fingerprint, size and kind.
    QCoro::Task<SyncFileBeginResponse> beginFileUpload(const SyncFileBeginRequest &request) override;
    // PUT one chunk of an upload at `offset`.
    QCoro::Task<SyncFilePutResponse> putFileChunk(const QString &uploadId, qint64 offset,
                                                  const QByteArray &chunk) override;

    // The drawing calls; their records and helpers live with the drawings data
    // (drawings/data/), which defines these members.
    //
    // The projects that have drawings; on a server without the drawings module, the
    // general projects list with only ids and names.
    QCoro::Task<QList<DrawingProject>> getDrawingProjects();
    // A project's whole current set, fetched in pages. With `useCache`, an unchanged set
    // costs one request answered 304 against the remembered ETag; every complete fetch
    // whose first page had an ETag is remembered.
    QCoro::Task<CurrentSetResponse> getCurrentSet(qint64 projectId, bool useCache);
    // Stores the sheet's file at `destination`, which must be free; the answer streams
    // to a temporary file in its folder first. The key goes only to the server's own
    // origin, also across redirects.
    QCoro::Task<> downloadSheet(const DrawingSheet &sheet, const QString &destination);
    // GETs `url`, with the key only on the server's own origin and across redirects, and
    // streams a 200 answer into a temporary file in `folder` that the caller then owns.
    // Defined with the drawings viewer, which also defines the answer.
    QCoro::Task<DownloadedServerFile> downloadServerFile(const QUrl &url, const QString &folder);

    // How long a call may go without any data moving before it fails; tests shorten it.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Internal to the client's source file, named here for its helpers there.
    struct Call;
    struct HttpAnswer;

private:
    template<typename Response>
    static QCoro::Task<Response> decoded(QCoro::Task<QByteArray> answer)
    {
        co_return decodeJsonRecord<Response>(co_await std::move(answer));
    }

    QCoro::Task<QByteArray> sendJson(const QString &path, const QByteArray &method,
                                     std::optional<QVariantMap> body);
    // The one coroutine that touches the client, and only until the request is sent.
    QCoro::Task<HttpAnswer> perform(Call call);

    SettingsStore &m_settings;
    NotificationCenter &m_notifications;
    // Shared with calls in flight, so that a client's own manager outlives them.
    std::shared_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    // Expires with the client, for calls that go on after it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
