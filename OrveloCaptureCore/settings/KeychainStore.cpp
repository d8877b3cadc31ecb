#include "settings/KeychainStore.h"

#include "platform/SecretStore.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "com.orvelo.capture.Keychain")

QString label(const QString &account)
{
    return QStringLiteral("Orvelo Desktop (%1)").arg(account);
}

QString saveFailedMessage(const QString &account)
{
    if (account == KeychainStore::apiKeyAccount)
        return QStringLiteral(
            "The system keyring is unavailable or locked, so the API key could not be saved.");
    return QStringLiteral(
        "The system keyring is unavailable or locked, so the secret could not be saved.");
}

} // namespace

KeychainStore::KeychainStore(SecretStore &backend) : m_backend(backend) {}

KeychainStore::Read KeychainStore::read(const QString &account) const
{
    const SecretStore::Lookup lookup = m_backend.lookup(service, account);
    switch (lookup.status) {
    case SecretStore::Status::Found:
        return {ReadStatus::Found, lookup.secret};
    case SecretStore::Status::NotFound:
        return {ReadStatus::NotFound, {}};
    case SecretStore::Status::Unavailable:
        break;
    }
    qCCritical(lcKeychain, "Keychain read failed: %s", qUtf8Printable(lookup.errorMessage));
    return {ReadStatus::Unavailable, {}};
}

std::optional<QString> KeychainStore::get(const QString &account) const
{
    Read result = read(account);
    if (result.status != ReadStatus::Found)
        return std::nullopt;
    return std::move(result.value);
}

void KeychainStore::set(const QString &value, const QString &account)
{
    try {
        m_backend.store(service, account, label(account), value);
    } catch (const SecretStoreError &error) {
        qCCritical(lcKeychain, "Keychain update failed: %s", error.what());
        throw KeychainError(saveFailedMessage(account));
    }
}

void KeychainStore::remove(const QString &account)
{
    try {
        m_backend.remove(service, account);
    } catch (const std::exception &error) {
        qCCritical(lcKeychain, "Keychain delete failed: %s", error.what());
    }
}
