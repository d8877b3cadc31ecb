#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class AuthGate;
class QLabel;
class SettingsStore;

// What the app bar's account status shows. Derived afresh on every refresh from the
// gate, the settings store and the stored user name and server address.
struct AccountStatus
{
    // Signed in, an address and an API key configured, and a user name stored: all three.
    bool connected = false;
    QString userName;
    // The host of the stored server address; empty when it is no URL or has no host.
    QString host;

    static AccountStatus derive(bool loggedIn, bool configured, const QString &userName,
                                const QString &serverAddress);
    static QString hostOf(const QString &serverAddress);
    // What a click on the host opens: the stored address itself, and only when it is an
    // http or https address with a host. Anything else would hand a file, a share or a
    // script link from the settings file to the desktop.
    static std::optional<QUrl> hostLink(const QString &serverAddress);

    bool operator==(const AccountStatus &) const = default;
};

// The passive connection indicator of the app bar: a dot (green when connected), the
// user name or "Not connected", and the server's host, which opens the server in the
// browser when clicked. Drawn on the navy bar, so its colours do not follow the
// appearance.
class AccountStatusView : public QWidget
{
    Q_OBJECT
public:
    // An empty `openUrl` opens the server in the desktop's browser.
    AccountStatusView(SettingsStore &settings, AuthGate &gate,
                      std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);

    // Re-reads the connection; the window calls it on every connection change.
    void refresh();
    const AccountStatus &status() const { return m_status; }

    static constexpr int dotSize = 7;

private:
    void openHost();

    SettingsStore &m_settings;
    AuthGate &m_gate;
    std::function<void(const QUrl &)> m_openUrl;
    AccountStatus m_status;
    QWidget *m_dot;
    QLabel *m_name;
    QLabel *m_host;
};
