#include "extension/ServerApiProxy.h"

#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "extension/NativeMessage.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcServerProxy, "com.orvelo.capture.NativeMessaging")

// The string literals live in plain functions: GCC 12 mis-compiles the lambda inside
// QStringLiteral in a coroutine body.
namespace {

// A pretty-printed JSON body shrinks when it is written back compactly, so somewhat
// more than one frame is kept before the answer is known to be too large; past this
// nothing more of the body is read.
constexpr qsizetype maxKeptBodyBytes = 4 * NativeMessage::maxOutgoingBytes;

const QString endpointRoot = QStringLiteral("/api/v1/orvelo_capture/");

QJsonObject answer(const QString &requestId, bool ok, int status)
{
    return {{QStringLiteral("type"), QStringLiteral("odoo_api_response")},
            {QStringLiteral("requestId"), requestId},
            {QStringLiteral("ok"), ok},
            {QStringLiteral("status"), status}};
}

QJsonObject failure(const QString &requestId, int status, const QString &error)
{
    QJsonObject result = answer(requestId, false, status);
    result.insert(QStringLiteral("error"), error);
    return result;
}

// The browser drops the connection on a frame above its limit, so an answer that
// does not fit goes without its body; one whose request id alone is too long goes
// without that id too.
QJsonObject bounded(const QJsonObject &result)
{
    if (NativeMessage::serialized(result).size() <= NativeMessage::maxOutgoingBytes)
        return result;
    const QString error = QStringLiteral("response_too_large");
    const int status = result.value(QStringLiteral("status")).toInt();
    QJsonObject shorter =
        failure(result.value(QStringLiteral("requestId")).toString(), status, error);
    if (NativeMessage::serialized(shorter).size() <= NativeMessage::maxOutgoingBytes)
        return shorter;
    return failure(QString(), status, error);
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// RFC 7230 "tchar": anything else in a method could end the request line early or
// add a header.
bool isToken(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool alphanumeric =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!alphanumeric && !QStringView(u"!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// The key goes with every call, so the path must stay inside the capture API even
// after the server (or a proxy before it) decodes and normalises it.
bool isAllowedEndpoint(const QString &endpoint)
{
    const qsizetype queryStart = endpoint.indexOf(u'?');
    const QString path = queryStart < 0 ? endpoint : endpoint.left(queryStart);
    const QString query = queryStart < 0 ? QString() : endpoint.mid(queryStart + 1);

    for (const QChar c : query) {
        if (c == u'#' || isControl(c))
            return false;
    }
    for (const QStringView encoded : {u"%2e", u"%2f", u"%5c"}) {
        if (path.contains(encoded, Qt::CaseInsensitive))
            return false;
    }
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    if (!decoded.startsWith(endpointRoot))
        return false;
    for (const QChar c : decoded) {
        if (c == u'\\' || c == u'#' || isControl(c))
            return false;
    }
    const QStringList segments = decoded.split(u'/');
    for (const QString &segment : segments) {
        if (segment == u"." || segment == u"..")
            return false;
    }
    return true;
}

struct Call
{
    QString requestId;
    QByteArray method;
    QNetworkRequest request;
    std::optional<QByteArray> body;
};

// Everything that can be decided before anything is sent: either the call to make or
// the answer that refuses it.
std::variant<Call, QJsonObject> prepare(const QJsonObject &message,
                                        const ServerApiProxy::Dependencies &deps)
{
    Call call;
    call.requestId =
        NativeMessage::string(message, QStringLiteral("requestId")).value_or(QString());
    const QString &id = call.requestId;

    if (!deps.isPaired || !deps.isPaired())
        return failure(id, 0, QStringLiteral("not_paired"));

    const QString method =
        NativeMessage::string(message, QStringLiteral("method")).value_or(QStringLiteral("GET"));
    // Checked before upper-casing: some non-ASCII letters upper-case to ASCII ones.
    if (!isToken(method))
        return failure(id, 0, QStringLiteral("invalid_method"));
    call.method = method.toUpper().toLatin1();

    const std::optional<QString> endpoint =
        NativeMessage::string(message, QStringLiteral("endpoint"));
    if (!endpoint || !isAllowedEndpoint(*endpoint))
        return failure(id, 0, QStringLiteral("invalid_endpoint"));

    const ConnectionRecord record = deps.connection ? deps.connection() : ConnectionRecord();
    if (!record.connected || record.serverUrl.isEmpty() || record.apiKey.isEmpty())
        return failure(id, 0, QStringLiteral("not_connected"));

    QUrl url;
    try {
        url = OdooAPIClient::endpointURL(record.serverUrl, record.db, *endpoint);
    } catch (const OdooError &) {
        return failure(id, 0, QStringLiteral("invalid_url"));
    }

    call.request.setUrl(url);
    call.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::UserVerifiedRedirectPolicy);
    call.request.setTransferTimeout(int(deps.timeout.count()));
    call.request.setRawHeader("Authorization", "Bearer " + record.apiKey.toUtf8());
    call.request.setRawHeader("Content-Type", "application/json");

    if (call.method != "GET") {
        const QJsonValue body = message.value(QStringLiteral("body"));
        if (body.isObject())
            call.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        else if (body.isArray())
            call.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    }
    return call;
}

QNetworkReply *send(QNetworkAccessManager &network, const Call &call)
{
    // HEAD goes through head() so that the reply expects no body after the headers.
    if (call.method == "GET")
        return network.get(call.request);
    if (call.method == "HEAD")
        return network.head(call.request);
    if (call.body)
        return network.sendCustomRequest(call.request, call.method, *call.body);
    return network.sendCustomRequest(call.request, call.method);
}

// What arrives while the reply runs. Shared with the reply's handlers, which may
// outlive the coroutine's frame until the reply is deleted.
struct Transfer
{
    QByteArray body;
    bool tooLarge = false;
    bool redirectRefused = false;

    void keep(const QByteArray &bytes)
    {
        if (tooLarge)
            return;
        if (body.size() + bytes.size() > maxKeptBodyBytes) {
            tooLarge = true;
            body.clear();
            return;
        }
        body += bytes;
    }
};

void watch(QNetworkReply *reply, const QUrl &origin, const std::shared_ptr<Transfer> &transfer)
{
    QObject::connect(
        reply, &QNetworkReply::redirected, reply, [reply, origin, transfer](const QUrl &target) {
            if (OdooAPIClient::isSameOrigin(origin, target)) {
                transfer->body.clear();
                Q_EMIT reply->redirectAllowed();
                return;
            }
            // The key would go to another server, or in the clear after https.
            qCWarning(lcServerProxy).noquote().nospace()
                << "Not following a redirect from " << origin.scheme() << "://" << origin.host()
                << " to " << target.scheme() << "://" << target.host();
            transfer->redirectRefused = true;
            reply->abort();
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer] {
        transfer->keep(reply->readAll());
        // No answer could carry the rest; stop downloading it.
        if (transfer->tooLarge)
            reply->abort();
    });
}

// An HTTP status arrived and the body with it; the network-level errors (refused,
// closed, timed out, cancelled) leave the answer incomplete whatever the status.
bool isHttpAnswer(const QNetworkReply &reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply.error();
    if (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        return false;
    return error != QNetworkReply::ProtocolFailure && error != QNetworkReply::ProtocolUnknownError;
}

QJsonObject httpAnswer(const QString &requestId, int status, const QByteArray &body)
{
    QJsonObject result = answer(requestId, status < 400, status);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const bool isJson =
        parseError.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
    if (isJson) {
        result.insert(QStringLiteral("body"), document.isObject() ? QJsonValue(document.object())
                                                                  : QJsonValue(document.array()));
    } else {
        // Stateless: a sequence cut off at the end is an error too, not a pending state.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(body);
        if (!decoder.hasError() && !text.isEmpty())
            result.insert(QStringLiteral("bodyText"), text);
    }

    if (status >= 400) {
        const QJsonValue error =
            document.isObject() ? document.object().value(QStringLiteral("error")) : QJsonValue();
        result.insert(QStringLiteral("error"),
                      error.isString() ? error.toString()
                                       : QStringLiteral("HTTP ") + QString::number(status));
    }
    return result;
}

QJsonObject outcome(const QString &requestId, const QNetworkReply &reply, const Transfer &transfer,
                    const std::function<void()> &authRejected)
{
    if (transfer.redirectRefused)
        return failure(requestId, 0, QStringLiteral("redirect_refused"));
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!transfer.tooLarge && !isHttpAnswer(reply)) {
        // Only the transfer timeout cancels a reply that the proxy did not abort, and
        // Qt words that as a plain cancellation.
        if (reply.error() == QNetworkReply::OperationCanceledError)
            return failure(requestId, 0, QStringLiteral("The server did not answer in time."));
        return failure(requestId, 0, reply.errorString());
    }
    if (OdooAPIClient::isLoginBounce(reply.url())) {
        if (authRejected)
            authRejected();
        return failure(requestId, 401,
                       QStringLiteral("Your Orvelo session has expired. Please log in again."));
    }
    if (transfer.tooLarge)
        return failure(requestId, status, QStringLiteral("response_too_large"));
    return httpAnswer(requestId, status, transfer.body);
}

QString noNetwork()
{
    return QStringLiteral("No network access");
}

struct DeleteReplyLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

ServerApiProxy::ServerApiProxy(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

QCoro::Task<QJsonObject> ServerApiProxy::handle(const QJsonObject &message)
{
    // The proxy may go before the call ends: nothing below reads `this` after the wait.
    const Dependencies deps = m_deps;
    std::variant<Call, QJsonObject> prepared = prepare(message, deps);
    if (auto *refusal = std::get_if<QJsonObject>(&prepared))
        co_return bounded(*refusal);
    const Call call = std::get<Call>(std::move(prepared));
    if (!deps.network)
        co_return bounded(failure(call.requestId, 0, noNetwork()));

    auto transfer = std::make_shared<Transfer>();
    const std::unique_ptr<QNetworkReply, DeleteReplyLater> reply(send(*deps.network, call));
    QNetworkReply *const running = reply.get();
    watch(running, call.request.url(), transfer);

    co_await running;

    // An aborted or timed-out reply is closed and has nothing more to read.
    if (reply->isOpen())
        transfer->keep(reply->readAll());
    co_return bounded(outcome(call.requestId, *reply, *transfer, deps.authRejected));
}
