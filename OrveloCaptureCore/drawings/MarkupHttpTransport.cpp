#include "drawings/MarkupHttpTransport.h"

#include "api/OdooAPIClient.h"
#include "drawings/DrawingsServerFolder.h"
#include "foundation/OrveloError.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

struct MarkupHttpTransport::Prepared
{
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    QPointer<QNetworkAccessManager> network;
};

namespace {

const QString apiRoot = QStringLiteral("/api/v1/doc_control");

QString sheetMarkupsPath(qint64 sheet)
{
    return apiRoot + QStringLiteral("/sheet/") + QString::number(sheet) + QStringLiteral("/markups");
}

QString notSignedIn()
{
    return QStringLiteral("Not signed in");
}

QString notADrawingPath()
{
    return QStringLiteral("Not a drawing API path.");
}

QString redirectRefused()
{
    return QStringLiteral("Redirect to another server refused");
}

QString networkGone()
{
    return QStringLiteral("The network is not available.");
}

QByteArray jsonType()
{
    return QByteArrayLiteral("application/json");
}


// Deletes the reply once the call is done, unless its manager took it along.
struct ReplyHolder
{
    QPointer<QNetworkReply> reply;
    ~ReplyHolder()
    {
        if (reply)
            reply->deleteLater();
    }
};

// Failures below HTTP: no connection, a dropped connection, a time-out, TLS, a proxy,
// or an answer that broke off. Whatever status line came before does not count then.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

bool hasForbiddenText(const QString &path)
{
    if (path.contains(QStringLiteral("..")))
        return true;
    for (const QChar c : path) {
        if (c == u'?' || c == u'#' || c == u'\\' || isControl(c))
            return true;
    }
    const QStringList segments = path.split(u'/');
    return std::any_of(segments.cbegin(), segments.cend(),
                       [](const QString &segment) { return segment == u"."; });
}

} // namespace

MarkupHttpTransport::MarkupHttpTransport(Setting baseUrl, Setting apiKey, Setting database,
                                         QNetworkAccessManager *network)
    : m_baseUrl(std::move(baseUrl)), m_apiKey(std::move(apiKey)), m_database(std::move(database)),
      m_network(network), m_serverKey(DrawingsServerFolder::serverKey(m_baseUrl(), m_database()))
{
}

MarkupHttpTransport MarkupHttpTransport::connected(const SettingsStore &settings,
                                                   QNetworkAccessManager *network)
{
    const SettingsStore *store = &settings;
    return MarkupHttpTransport(
        [store] {
            return OdooAPIClient::trimmedOfSlashes(
                store->defaults().string(SettingsKeys::odooUrl).value_or(QString()));
        },
        [store] { return store->apiKey(); },
        [store] { return store->defaults().string(SettingsKeys::odooDb).value_or(QString()); },
        network);
}

QString MarkupHttpTransport::encodedQueryValue(const QString &text)
{
    // toPercentEncoding leaves the unreserved marks alone unless told to encode them.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "-._~"));
}

bool MarkupHttpTransport::isDrawingApiPath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return false;
    // Undone until nothing changes, so that no layer of encoding can hide "%2e%2e";
    // a path that still changes after a few rounds is not one the page makes.
    QString text = path;
    for (int round = 0; round < 4; ++round) {
        if (hasForbiddenText(text))
            return false;
        const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
        if (decoded == text)
            return true;
        text = decoded;
    }
    return false;
}

std::optional<MarkupHttpResult> MarkupHttpTransport::prepare(Prepared &prepared,
                                                             const QString &pathAndQuery) const
{
    // Each setting is read once, so the check and the request see the same values.
    const QString address = m_baseUrl();
    const QString database = m_database();
    const QString key = m_apiKey();
    if (key.isEmpty() || DrawingsServerFolder::serverKey(address, database) != m_serverKey)
        return MarkupHttpResult::failure(notSignedIn());

    QUrl url;
    try {
        url = OdooAPIClient::endpointURL(address, database, pathAndQuery);
    } catch (const OrveloError &) {
        return MarkupHttpResult::failure(notSignedIn());
    }
    if (!m_network)
        return MarkupHttpResult::failure(networkGone());

    prepared.request = QNetworkRequest(url);
    prepared.request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    prepared.request.setRawHeader("Accept", jsonType());
    prepared.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                  QNetworkRequest::AlwaysNetwork);
    prepared.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    prepared.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                  QNetworkRequest::UserVerifiedRedirectPolicy);
    prepared.request.setTransferTimeout(int(m_timeout.count()));
    prepared.network = m_network;
    return std::nullopt;
}

QCoro::Task<MarkupHttpResult> MarkupHttpTransport::answered(std::optional<MarkupHttpResult> result)
{
    co_return std::move(*result);
}

QCoro::Task<MarkupHttpResult> MarkupHttpTransport::send(Prepared prepared)
{
    if (!prepared.network)
        co_return MarkupHttpResult::failure(networkGone());
    QNetworkAccessManager &network = *prepared.network;
    const QUrl url = prepared.request.url();

    QNetworkReply *sent = nullptr;
    if (prepared.method == "POST")
        sent = network.post(prepared.request, prepared.body.value_or(QByteArray()));
    else if (prepared.body)
        sent = network.sendCustomRequest(prepared.request, prepared.method, *prepared.body);
    else if (prepared.method == "GET")
        sent = network.get(prepared.request);
    else
        sent = network.sendCustomRequest(prepared.request, prepared.method);
    const ReplyHolder holder{sent};
    QNetworkReply *const replyPtr = sent;

    // The key goes to the configured server only.
    auto refused = std::make_shared<bool>(false);
    QObject::connect(replyPtr, &QNetworkReply::redirected, replyPtr,
                     [replyPtr, url, refused](const QUrl &target) {
                         if (OdooAPIClient::isSameOrigin(url, target)) {
                             Q_EMIT replyPtr->redirectAllowed();
                             return;
                         }
                         *refused = true;
                         replyPtr->abort();
                     });

    co_await replyPtr;

    if (!holder.reply)
        co_return MarkupHttpResult::failure(networkGone());
    if (*refused)
        co_return MarkupHttpResult::failure(redirectRefused());
    const QVariant status = replyPtr->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(replyPtr->error()) || !status.isValid())
        co_return MarkupHttpResult::failure(replyPtr->errorString());

    MarkupHttpResult result;
    result.status = status.toLongLong();
    const QByteArray bytes = replyPtr->readAll();
    try {
        if (!bytes.isEmpty())
            result.body = JsonValue::parse(bytes);
    } catch (const OrveloError &) {
        // An HTML error page, or any other answer that is not JSON.
    }
    co_return result;
}

QCoro::Task<MarkupHttpResult> MarkupHttpTransport::push(qint64 sheet, JsonValue body)
{
    Prepared prepared;
    if (std::optional<MarkupHttpResult> refused = prepare(prepared, sheetMarkupsPath(sheet)))
        return answered(std::move(refused));
    prepared.method = QByteArrayLiteral("POST");
    prepared.request.setHeader(QNetworkRequest::ContentTypeHeader, jsonType());
    prepared.body = body.data();
    return send(std::move(prepared));
}

QCoro::Task<MarkupHttpResult> MarkupHttpTransport::pullPage(qint64 sheet, qint64 offset)
{
    const QString path = sheetMarkupsPath(sheet) + QStringLiteral("?offset=") +
                         QString::number(offset) + QStringLiteral("&limit=") +
                         QString::number(pageSize) + QStringLiteral("&contract_version=") +
                         QString::number(contractVersion);
    Prepared prepared;
    if (std::optional<MarkupHttpResult> refused = prepare(prepared, path))
        return answered(std::move(refused));
    prepared.method = QByteArrayLiteral("GET");
    return send(std::move(prepared));
}

QCoro::Task<MarkupHttpResult> MarkupHttpTransport::pull(qint64 sheet, std::optional<QString> since)
{
    QString path = sheetMarkupsPath(sheet) + QStringLiteral("?contract_version=") +
                   QString::number(contractVersion);
    if (since)
        path += QStringLiteral("&since=") + encodedQueryValue(*since);
    Prepared prepared;
    if (std::optional<MarkupHttpResult> refused = prepare(prepared, path))
        return answered(std::move(refused));
    prepared.method = QByteArrayLiteral("GET");
    return send(std::move(prepared));
}

QCoro::Task<MarkupHttpResult> MarkupHttpTransport::api(const QString &method, const QString &path,
                                                       const QMap<QString, QString> &query,
                                                       const std::optional<JsonValue> &body)
{
    if ((method != u"GET" && method != u"POST") || !isDrawingApiPath(path)) {
        std::optional<MarkupHttpResult> refused = MarkupHttpResult::failure(notADrawingPath(), 400);
        return answered(std::move(refused));
    }

    QList<QString> keys = query.keys();
    std::sort(keys.begin(), keys.end(), codePointLess);
    QStringList pairs;
    for (const QString &key : std::as_const(keys))
        pairs.append(encodedQueryValue(key) + u'=' + encodedQueryValue(query.value(key)));
    QString pathAndQuery = apiRoot + path;
    if (!pairs.isEmpty())
        pathAndQuery += u'?' + pairs.join(u'&');

    Prepared prepared;
    if (std::optional<MarkupHttpResult> refused = prepare(prepared, pathAndQuery))
        return answered(std::move(refused));
    prepared.method = method.toLatin1();
    if (body) {
        prepared.request.setHeader(QNetworkRequest::ContentTypeHeader, jsonType());
        prepared.body = body->data();
    }
    return send(std::move(prepared));
}
