#pragma once

#include "foundation/OrveloError.h"

#include <QString>

#include <memory>

class SecretStoreError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The desktop's secret storage (the Secret Service on Linux). Items are found by two
// attributes alone, "service" and "account", so that items written by other tools
// with the same attributes are found too. Secrets never go to plain files.
class SecretStore
{
public:
    enum class Status {
        Found,
        NotFound,
        // No Secret Service reachable, or the item's collection is locked. Not the same
        // as NotFound: the caller must not conclude that nothing is stored.
        Unavailable,
    };

    struct Lookup
    {
        Status status = Status::NotFound;
        QString secret;       // set when Found
        QString errorMessage; // set when Unavailable; never contains a secret
    };

    virtual ~SecretStore() = default;

    virtual Lookup lookup(const QString &service, const QString &account) = 0;

    // Creates or replaces the one item with these attributes, in the default
    // collection. Throws SecretStoreError when the store is unreachable or locked.
    virtual void store(const QString &service, const QString &account, const QString &label,
                       const QString &secret) = 0;

    // Removes every item with these attributes; no item is not an error. Throws
    // SecretStoreError when the store is unreachable or locked.
    virtual void remove(const QString &service, const QString &account) = 0;
};

// The Secret Service of the session bus, through libsecret.
std::unique_ptr<SecretStore> makeSystemSecretStore();
