#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class SettingsStore;
struct ProvisionResult;

// The browser sign-in. beginLogin opens the server's sign-in page with a fresh state
// token and PKCE challenge; the server sends the browser back to
// "orvelo-desktop://auth-callback", which the URL router hands to handleCallback; that
// exchanges the code for an API key and stores the connection.
//
// The address being signed in to stays in memory until the exchange succeeds: only
// then are "odoo_url" and "odoo_db" written, before the key, so a stored key never
// travels to an address it was not issued for. Cancel ends the attempt for good: an
// exchange still running for it is dropped when it finishes.
//
// One per process, created by the application shell. GUI thread only.
class OrveloAuthService : public QObject
{
    Q_OBJECT
public:
    static inline const QString redirectURI = QStringLiteral("orvelo-desktop://auth-callback");
    static inline const QString signInPagePath = QStringLiteral("/orvelo_capture/app_login");

    static inline const QString invalidServerMessage = QStringLiteral("Enter a valid server URL.");
    static inline const QString cannotBuildURLMessage =
        QStringLiteral("Could not build the login URL.");
    static inline const QString browserFailedMessage =
        QStringLiteral("Could not open your browser to log in. Please try again.");
    static inline const QString missingParametersMessage =
        QStringLiteral("Login response was missing required parameters.");
    static inline const QString stateMismatchMessage =
        QStringLiteral("Login could not be verified (state mismatch). Please try again.");
    static inline const QString noLoginMessage = QStringLiteral("No login in progress.");

    // The sentence shown for a sign-in the server refused with `code`.
    static QString refusalMessage(const QString &code);

    // `openInBrowser` opens the sign-in page and reports whether a browser took it;
    // by default the desktop's handler (QDesktopServices).
    explicit OrveloAuthService(SettingsStore &settings, QNetworkAccessManager *network = nullptr,
                               std::function<bool(const QUrl &)> openInBrowser = {},
                               QObject *parent = nullptr);
    ~OrveloAuthService() override;

    // True from the moment the browser opened until the callback was handled or the
    // attempt was cancelled.
    bool isAuthorizing() const { return m_isAuthorizing; }
    // Why the last attempt failed; nothing when there is nothing to show.
    std::optional<QString> lastError() const { return m_lastError; }
    // The normalised address of the attempt under way.
    std::optional<QString> pendingServerURL() const { return m_pendingServerURL; }

    // Starts a sign-in against an address as typed or named by a connect link.
    // Problems are reported through lastError().
    void beginLogin(const QString &serverUrl);

    // Completes or fails the attempt under way from its callback link; a callback with
    // no attempt under way is ignored. Never throws.
    QCoro::Task<> handleCallback(QUrl url);

    // Abandons the attempt under way without a message.
    void cancelLogin();

    // The server's sign-in page for a normalised address: its path followed by
    // "/orvelo_capture/app_login", and the four query items of the PKCE flow.
    static std::optional<QUrl> signInPageURL(const QString &normalizedServer, const QString &state,
                                             const QString &challenge);

Q_SIGNALS:
    // isAuthorizing, lastError or pendingServerURL changed.
    void changed();

private:
    void setAuthorizing(bool authorizing);
    void setLastError(std::optional<QString> message);
    void setPending(std::optional<QString> state, std::optional<QString> verifier,
                    std::optional<QString> server);
    void reset(std::optional<QString> message);
    // Writes the connection; false (with the previous values back) when the keyring
    // refused the key.
    bool storeConnection(const ProvisionResult &result, QString *failure);

    SettingsStore &m_settings;
    std::shared_ptr<QNetworkAccessManager> m_network;
    std::function<bool(const QUrl &)> m_openInBrowser;

    bool m_isAuthorizing = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_pendingState;
    std::optional<QString> m_pendingVerifier;
    std::optional<QString> m_pendingServerURL;
    // Bumped by every beginLogin and cancelLogin, so that an exchange finishing for an
    // abandoned attempt is recognised and dropped.
    quint64 m_attempt = 0;
    bool m_exchanging = false;
};
