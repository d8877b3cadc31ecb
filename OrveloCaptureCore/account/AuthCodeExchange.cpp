#include "account/AuthCodeExchange.h"

#include "account/ServerRequest.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringDecoder>

// The exchange is the REST client's operation and logs under its category.
Q_LOGGING_CATEGORY(lcAuthExchange, "com.orvelo.capture.API")

namespace {

constexpr int timeoutMs = 60'000;
constexpr qsizetype loggedBodyBytes = 500;

QNetworkRequest tokenRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

QByteArray tokenBody(const QString &code, const QString &verifier, const QString &db)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), code},
                                     {QStringLiteral("code_verifier"), verifier},
                                     {QStringLiteral("db"), db}})
        .toJson(QJsonDocument::Compact);
}

// The text a failure status carries: "message", else "error", when the body is a JSON
// object with such a string.
std::optional<QString> serverErrorText(const QByteArray &body)
{
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    for (const char *key : {"message", "error"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

void logFailureBody(const QByteArray &body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body.left(loggedBodyBytes));
    if (!utf8.hasError())
        qCWarning(lcAuthExchange).noquote() << "Auth exchange: /app_login/token failed:" << text;
}

QString tokenPath()
{
    return AuthCodeExchange::tokenPath;
}

QByteArray postMethod()
{
    return QByteArrayLiteral("POST");
}

} // namespace

QCoro::Task<ProvisionResult> exchangeAuthCode(std::shared_ptr<QNetworkAccessManager> network,
                                              QString serverUrl, QString db, QString code,
                                              QString codeVerifier)
{
    const QString server = OdooAPIClient::normalizeServerURL(serverUrl);
    if (server.isEmpty() || code.isEmpty() || codeVerifier.isEmpty())
        throw OdooError::notConfigured();
    // endpointURL percent-encodes the database, so no name can add or hide query items.
    const QUrl url = OdooAPIClient::endpointURL(server, db, tokenPath());
    qCInfo(lcAuthExchange).noquote() << "Auth exchange: POST" << url.toString();

    ServerRequest request{tokenRequest(url), postMethod(), tokenBody(code, codeVerifier, db),
                          1 << 20};
    const ServerAnswer answer = co_await sendToServer(network, std::move(request));
    qCInfo(lcAuthExchange) << "Auth exchange: /app_login/token → HTTP" << answer.status;

    if (answer.loginBounce)
        throw OdooError::serverError(QStringLiteral("Login failed"));
    if (answer.status == 404)
        throw OdooError::serverError(AuthCodeExchange::moduleMissingMessage);
    if (answer.status >= 400) {
        logFailureBody(answer.body);
        if (const std::optional<QString> text = serverErrorText(answer.body))
            throw OdooError::serverError(*text);
        if (answer.status == 401)
            throw OdooError::serverError(QStringLiteral("Login failed"));
        throw OdooError::httpError(answer.status);
    }

    const QJsonDocument json = QJsonDocument::fromJson(answer.body);
    const QJsonObject object = json.object();
    const QJsonValue apiKey = object.value(QStringLiteral("api_key"));
    if (!json.isObject() || !apiKey.isString() || apiKey.toString().isEmpty())
        throw OdooError::serverError(QStringLiteral("Server did not return an API key"));
    const QJsonValue userName = object.value(QStringLiteral("user_name"));
    const QJsonValue answeredDb = object.value(QStringLiteral("db"));
    co_return ProvisionResult{apiKey.toString(),
                              userName.isString() ? userName.toString() : QString(),
                              answeredDb.isString() ? answeredDb.toString() : db, server};
}
