#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>
#include <QWidget>

class AuthGate;
class FocusableTextField;
class OVButton;
class OrveloAuthService;
class TokenLabel;
class UserDefaults;

// The sign-in screen the main window shows while nobody is signed in: the server
// address, "Login with Orvelo" (or, while the browser is out, a waiting row with
// Cancel), the gate's reason for asking and the last attempt's error, and a footer
// with the version and four links. It follows the sign-in service and the gate by
// itself; its only state is the typed address.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Opens a web page; by default the desktop's browser.
        std::function<void(const QUrl &)> openUrl;
        // The manual update check (the updater). Without it the footer link does nothing.
        std::function<void()> checkForUpdates;
    };

    LoginView(OrveloAuthService &auth, AuthGate &gate, const UserDefaults &defaults,
              Hooks hooks = {}, QWidget *parent = nullptr);
    ~LoginView() override;

    // The issue form of a server: its normalised address followed by
    // "/support/report?platform=macos"; nothing when no address with a host results.
    static std::optional<QUrl> reportIssueURL(const QString &server);
    // The address shown as the field's placeholder and in the sheet's error.
    static QString exampleServerAddress();

    QString serverURL() const { return m_serverURL; }

private:
    void login();
    void reportIssue();
    void open(const QString &address);
    void followService();
    void followGate();
    void showServerURL(const QString &address);

    OrveloAuthService &m_auth;
    AuthGate &m_gate;
    Hooks m_hooks;
    QString m_serverURL;
    std::optional<QString> m_followedServer;

    FocusableTextField *m_field = nullptr;
    OVButton *m_loginButton = nullptr;
    QWidget *m_waitingRow = nullptr;
    QWidget *m_messageBox = nullptr;
    TokenLabel *m_messageText = nullptr;
    TokenLabel *m_errorLabel = nullptr;
};
