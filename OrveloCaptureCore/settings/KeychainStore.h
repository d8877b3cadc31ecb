#pragma once

#include "foundation/OrveloError.h"

#include <QString>

#include <optional>

class SecretStore;

class KeychainError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// One text secret per account name, in items of the service "com.orvelo.Capture".
// The API key is the account "odoo_api_key". Both roles of the executable share it.
// Values are never logged.
class KeychainStore
{
public:
    static inline const QString service = QStringLiteral("com.orvelo.Capture");
    static inline const QString apiKeyAccount = QStringLiteral("odoo_api_key");

    enum class ReadStatus { Found, NotFound, Unavailable };
    struct Read
    {
        ReadStatus status = ReadStatus::NotFound;
        QString value;
    };

    explicit KeychainStore(SecretStore &backend);

    // Tells "no item" apart from "keyring unreachable or locked"; the latter is logged.
    Read read(const QString &account) const;

    // The stored value, or nothing when there is none or the keyring cannot be read.
    std::optional<QString> get(const QString &account) const;

    // Stores `value`, replacing any earlier one. Throws KeychainError when the keyring
    // is unreachable or locked; there is no fallback to a plain file.
    void set(const QString &value, const QString &account);

    // Removes the item; a missing item is fine. Failures are logged, not thrown.
    void remove(const QString &account);

private:
    SecretStore &m_backend;
};
