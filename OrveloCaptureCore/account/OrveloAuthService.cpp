#include "account/OrveloAuthService.h"

#include "account/AuthCodeExchange.h"
#include "account/ConnectLink.h"
#include "account/Pkce.h"
#include "account/ServerRequest.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcAuth, "com.orvelo.capture.Auth")

namespace {

// What the sign-in screen shows for a failed exchange: the REST client's own text for
// its errors ("HTTP error 500", the server's message), the one sentence for the rest.
QString exchangeFailureText(const std::exception &error)
{
    if (const auto *odoo = dynamic_cast<const OdooError *>(&error))
        return odoo->errorDescription();
    return userFacingMessage(error);
}

struct CallbackItems
{
    std::optional<QString> state, code, db, error;
};

CallbackItems callbackItems(const QUrl &url)
{
    const QUrlQuery query(url);
    const auto item = [&query](const QString &name) -> std::optional<QString> {
        // The first item of that exact name, decoded.
        const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
        for (const auto &[key, value] : items) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    };
    return {item(QStringLiteral("state")), item(QStringLiteral("code")), item(QStringLiteral("db")),
            item(QStringLiteral("error"))};
}

bool openWithDesktop(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

QString OrveloAuthService::refusalMessage(const QString &code)
{
    if (code == u"portal_user")
        return QStringLiteral("This account can't be used with Orvelo Desktop. Log in with your "
                              "company staff account, or ask your administrator for one.");
    if (code == u"no_employee")
        return QStringLiteral("Your account isn't linked to an employee yet, so Orvelo Desktop "
                              "can't track your time. Ask your administrator to link it, then log "
                              "in again.");
    return QStringLiteral(
        "Orvelo Desktop couldn't log you in. Please try again, or ask your administrator.");
}

OrveloAuthService::OrveloAuthService(SettingsStore &settings, QNetworkAccessManager *network,
                                     std::function<bool(const QUrl &)> openInBrowser,
                                     QObject *parent)
    : QObject(parent), m_settings(settings), m_network(sharedNetwork(network)),
      m_openInBrowser(openInBrowser ? std::move(openInBrowser) : openWithDesktop)
{
}

OrveloAuthService::~OrveloAuthService() = default;

void OrveloAuthService::setAuthorizing(bool authorizing)
{
    if (m_isAuthorizing == authorizing)
        return;
    m_isAuthorizing = authorizing;
    Q_EMIT changed();
}

void OrveloAuthService::setLastError(std::optional<QString> message)
{
    if (m_lastError == message)
        return;
    m_lastError = std::move(message);
    Q_EMIT changed();
}

void OrveloAuthService::setPending(std::optional<QString> state, std::optional<QString> verifier,
                                   std::optional<QString> server)
{
    m_pendingState = std::move(state);
    m_pendingVerifier = std::move(verifier);
    if (m_pendingServerURL != server) {
        m_pendingServerURL = std::move(server);
        Q_EMIT changed();
    }
}

void OrveloAuthService::reset(std::optional<QString> message)
{
    setAuthorizing(false);
    setLastError(std::move(message));
    setPending(std::nullopt, std::nullopt, std::nullopt);
    m_exchanging = false;
}

std::optional<QUrl> OrveloAuthService::signInPageURL(const QString &normalizedServer,
                                                     const QString &state, const QString &challenge)
{
    QUrl url(normalizedServer, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    // The page lives under the same base address as the REST API, sub-path included.
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + signInPagePath);
    url.setFragment(QString());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"),
                       QString::fromLatin1(QUrl::toPercentEncoding(state)));
    query.addQueryItem(QStringLiteral("code_challenge"),
                       QString::fromLatin1(QUrl::toPercentEncoding(challenge)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("redirect_uri"),
                       QString::fromLatin1(QUrl::toPercentEncoding(redirectURI)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void OrveloAuthService::beginLogin(const QString &serverUrl)
{
    setLastError(std::nullopt);
    const QString server = OdooAPIClient::normalizeServerURL(serverUrl);
    const QUrl parsed(server, QUrl::StrictMode);
    if (server.isEmpty() || !parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) {
        setLastError(invalidServerMessage);
        return;
    }

    const QString state = Pkce::randomURLSafeToken();
    const QString verifier = Pkce::randomURLSafeToken();
    const QString challenge = Pkce::codeChallenge(verifier);
    ++m_attempt;
    m_exchanging = false;
    setPending(state, verifier, server);

    const std::optional<QUrl> page = signInPageURL(server, state, challenge);
    if (!page) {
        setLastError(cannotBuildURLMessage);
        return;
    }
    setAuthorizing(true);
    qCInfo(lcAuth).noquote() << "Opening browser login:" << page->toString(QUrl::FullyEncoded);
    if (!m_openInBrowser(*page)) {
        qCWarning(lcAuth) << "No browser took the login page";
        ++m_attempt;
        reset(browserFailedMessage);
    }
}

void OrveloAuthService::cancelLogin()
{
    ++m_attempt;
    setAuthorizing(false);
    setLastError(std::nullopt);
    setPending(std::nullopt, std::nullopt, std::nullopt);
    m_exchanging = false;
}

QCoro::Task<> OrveloAuthService::handleCallback(QUrl url)
{
    if (!m_pendingState)
        co_return;
    if (m_exchanging) {
        // The browser delivered the same sign-in twice; its code is being exchanged.
        qCInfo(lcAuth) << "handleCallback: ignored while the code exchange runs";
        co_return;
    }
    const CallbackItems items = callbackItems(url);

    if (items.error && !items.error->isEmpty() && items.state == m_pendingState) {
        qCCritical(lcAuth).noquote()
            << "handleCallback: login refused by the server:" << *items.error;
        reset(refusalMessage(*items.error));
        co_return;
    }
    if (!items.state || !items.code) {
        qCCritical(lcAuth) << "handleCallback: callback missing state/code";
        reset(missingParametersMessage);
        co_return;
    }
    if (*items.state != *m_pendingState) {
        qCCritical(lcAuth).noquote() << "handleCallback: state mismatch (returned=" << *items.state
                                     << "expected=" << *m_pendingState << ")";
        reset(stateMismatchMessage);
        co_return;
    }
    if (!m_pendingVerifier || !m_pendingServerURL) {
        reset(noLoginMessage);
        co_return;
    }

    const QString db = items.db.value_or(QString());
    const QString server = *m_pendingServerURL;
    const QString verifier = *m_pendingVerifier;
    const QString code = *items.code;
    const quint64 attempt = m_attempt;
    m_exchanging = true;

    QPointer<OrveloAuthService> self(this);
    std::optional<ProvisionResult> result;
    QString failure;
    try {
        result = co_await exchangeAuthCode(m_network, server, db, code, verifier);
    } catch (const std::exception &error) {
        failure = exchangeFailureText(error);
        qCCritical(lcAuth).noquote() << "handleCallback: token exchange failed:" << failure;
    }
    if (!self)
        co_return;
    if (attempt != m_attempt) {
        qCInfo(lcAuth) << "handleCallback: the sign-in was cancelled or restarted; its result "
                          "is dropped";
        co_return;
    }
    if (!result) {
        reset(failure);
        co_return;
    }
    if (!storeConnection(*result, &failure)) {
        qCCritical(lcAuth).noquote()
            << "handleCallback: could not store the connection:" << failure;
        reset(failure);
        co_return;
    }
    reset(std::nullopt);
    qCInfo(lcAuth).noquote() << "handleCallback: connected as" << result->userName;
}

bool OrveloAuthService::storeConnection(const ProvisionResult &result, QString *failure)
{
    UserDefaults &defaults = m_settings.defaults();
    const std::optional<QString> previousUrl = defaults.string(SettingsKeys::odooUrl);
    const std::optional<QString> previousDb = defaults.string(SettingsKeys::odooDb);
    const QString previousUser =
        defaults.string(SettingsKeys::connectedUserName).value_or(QString());

    // A key issued by another server goes before that server's address is replaced.
    if (!m_settings.apiKey().isEmpty() &&
        !ConnectLink::sameServer(previousUrl.value_or(QString()), result.serverUrl)) {
        try {
            m_settings.setApiKey(QString());
        } catch (const std::exception &) {
        }
    }
    // Address and database first: the key's connection-changed notification then finds
    // the whole connection in place, and nothing sends the key elsewhere meanwhile.
    defaults.set(SettingsKeys::odooDb, result.db);
    defaults.set(SettingsKeys::odooUrl, result.serverUrl);
    m_settings.setConnectedUserName(result.userName);
    try {
        m_settings.setApiKey(result.apiKey);
    } catch (const std::exception &error) {
        *failure = userFacingMessage(error);
        const auto restore = [&defaults](const QString &key, const std::optional<QString> &value) {
            if (value)
                defaults.set(key, *value);
            else
                defaults.remove(key);
        };
        restore(SettingsKeys::odooDb, previousDb);
        restore(SettingsKeys::odooUrl, previousUrl);
        m_settings.setConnectedUserName(previousUser);
        return false;
    }
    return true;
}
