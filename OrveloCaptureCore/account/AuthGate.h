#pragma once

#include "account/AuthCredentialStore.h"
#include "shell/MainSection.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class NotificationCenter;
class SettingsStore;

// Knows whether the application is signed in, tells the sign-in screen why it is
// shown, remembers a link or file opened while signed out, and signs out once when
// the server refuses the key. It never signs in itself: it follows the settings
// store through its connection-changed notification.
//
// One per process, created by the application shell, which fills in the callbacks.
// GUI thread only.
class AuthGate : public QObject
{
    Q_OBJECT
public:
    enum class Reason { capture, openFile, expired, general };
    static QString prompt(Reason reason);

    AuthGate(AuthCredentialStore &store, NotificationCenter &center, QObject *parent = nullptr);
    ~AuthGate() override;

    bool isLoggedIn() const { return m_isLoggedIn; }
    std::optional<QString> message() const { return m_message; }
    // Notifies only when the message really changes.
    void setMessage(std::optional<QString> message);
    std::optional<MainSection> placeholderSection() const { return m_placeholderSection; }
    void setPlaceholderSection(std::optional<MainSection> section);
    std::optional<QUrl> pendingURL() const { return m_pendingURL; }

    // Filled in once by the application shell.
    std::function<void()> presentLogin;
    std::function<void(const QUrl &)> openPendingURL;
    std::function<bool()> isTracking = [] { return false; };
    std::function<void()> onLoggedIn;
    std::function<void()> onLoggedOut;

    // True when signed in. Otherwise sets the prompt, clears the placeholder,
    // remembers `pendingURL` when given (an earlier one stays when not), asks for the
    // sign-in screen and returns false.
    bool ensureLoggedIn(Reason reason, const std::optional<QUrl> &pendingURL = std::nullopt);

    // Re-reads the store; runs the transition callbacks when the state changed.
    void refresh();

    // The server refused the key: signs out once and asks for a new sign-in.
    void handleAuthRejected();

    // The letters shown in place of a missing avatar: first letters of the first and
    // last words that begin with a letter, upper-cased.
    static QString initials(const QString &name);

    // Where the connection lives; signing out goes through its logout().
    AuthCredentialStore &store() const { return m_store; }

Q_SIGNALS:
    // Any observable field changed (signed-in state, message, placeholder, pending URL).
    void changed();

private:
    AuthCredentialStore &m_store;
    bool m_isLoggedIn = false;
    std::optional<QString> m_message;
    std::optional<MainSection> m_placeholderSection;
    std::optional<QUrl> m_pendingURL;
};

// The settings store as the gate's credential store.
class SettingsCredentialStore final : public AuthCredentialStore
{
public:
    explicit SettingsCredentialStore(SettingsStore &settings) : m_settings(settings) {}
    bool isConfigured() const override;
    void logout() override;

private:
    SettingsStore &m_settings;
};
