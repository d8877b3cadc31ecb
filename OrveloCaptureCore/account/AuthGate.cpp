#include "account/AuthGate.h"

#include "settings/AccountNotifications.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"


#include <utility>

QString AuthGate::prompt(Reason reason)
{
    switch (reason) {
    case Reason::capture:
        return QStringLiteral("Log in to take screenshots and recordings with Orvelo Desktop.");
    case Reason::openFile:
        return QStringLiteral("Log in to view this file.");
    case Reason::expired:
        return QStringLiteral("Your session has expired. Please log in again.");
    case Reason::general:
        break;
    }
    return QStringLiteral("Log in to use Orvelo Desktop.");
}

AuthGate::AuthGate(AuthCredentialStore &store, NotificationCenter &center, QObject *parent)
    : QObject(parent), m_store(store), m_isLoggedIn(store.isConfigured())
{
    // Observers die with the gate (context = this), so they never call into a
    // destroyed gate.
    center.observe(SettingsStore::connectionChangedNotification, this,
                   [this](const QVariantMap &) { refresh(); });
    center.observe(AccountNotifications::authRejected, this,
                   [this](const QVariantMap &) { handleAuthRejected(); });
}

AuthGate::~AuthGate() = default;

void AuthGate::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    Q_EMIT changed();
}

void AuthGate::setPlaceholderSection(std::optional<MainSection> section)
{
    if (m_placeholderSection == section)
        return;
    m_placeholderSection = section;
    Q_EMIT changed();
}

bool AuthGate::ensureLoggedIn(Reason reason, const std::optional<QUrl> &pendingURL)
{
    if (m_isLoggedIn)
        return true;
    setMessage(prompt(reason));
    setPlaceholderSection(std::nullopt);
    if (pendingURL && m_pendingURL != pendingURL) {
        m_pendingURL = pendingURL;
        Q_EMIT changed();
    }
    if (presentLogin)
        presentLogin();
    return false;
}

void AuthGate::refresh()
{
    const bool configured = m_store.isConfigured();
    if (configured == m_isLoggedIn)
        return;
    m_isLoggedIn = configured;
    Q_EMIT changed();

    if (!configured) {
        if (onLoggedOut)
            onLoggedOut();
        return;
    }

    setMessage(std::nullopt);
    setPlaceholderSection(std::nullopt);
    if (onLoggedIn)
        onLoggedIn();
    if (m_pendingURL) {
        // Cleared before the callback so that a route that asks the gate again
        // cannot open the same URL twice.
        const QUrl url = *std::exchange(m_pendingURL, std::nullopt);
        Q_EMIT changed();
        if (openPendingURL)
            openPendingURL(url);
    }
}

void AuthGate::handleAuthRejected()
{
    if (!m_isLoggedIn)
        return;
    m_store.logout();
    refresh();
    setMessage(prompt(Reason::expired));
    if (presentLogin)
        presentLogin();
}

QString AuthGate::initials(const QString &name)
{
    // Any Unicode white space separates words (no-break and em spaces included), which a
    // plain \s pattern would not see.
    QStringList words;
    QString current;
    for (const QChar c : name) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                words.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        words.append(current);

    QStringList kept;
    for (const QString &word : std::as_const(words)) {
        if (QChar::isLetter(word.toUcs4().constFirst()))
            kept.append(word);
    }
    if (kept.size() > 1)
        kept = {kept.first(), kept.last()};
    QString result;
    for (const QString &word : std::as_const(kept)) {
        // A first letter outside the BMP is a surrogate pair; keep it whole.
        const int length = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        result += word.left(length).toUpper();
    }
    return result;
}

bool SettingsCredentialStore::isConfigured() const
{
    return m_settings.isConfigured();
}

void SettingsCredentialStore::logout()
{
    m_settings.logout();
}
