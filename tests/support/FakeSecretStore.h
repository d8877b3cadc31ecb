#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

#include <functional>

// An in-memory secret store for tests that need no real keyring, or need one that
// is locked or unreachable.
class FakeSecretStore final : public SecretStore
{
public:
    Lookup lookup(const QString &service, const QString &account) override
    {
        ++lookupCount;
        if (unavailable)
            return {Status::Unavailable, {}, QStringLiteral("the keyring is locked")};
        const auto it = items.constFind({service, account});
        if (it == items.constEnd())
            return {Status::NotFound, {}, {}};
        return {Status::Found, *it, {}};
    }

    void store(const QString &service, const QString &account, const QString &,
               const QString &secret) override
    {
        if (unavailable)
            throw SecretStoreError(QStringLiteral("the keyring is locked"));
        items.insert({service, account}, secret);
    }

    void remove(const QString &service, const QString &account) override
    {
        if (onRemove)
            onRemove();
        if (unavailable)
            throw SecretStoreError(QStringLiteral("the keyring is locked"));
        items.remove({service, account});
    }

    QHash<QPair<QString, QString>, QString> items;
    bool unavailable = false;
    int lookupCount = 0;
    std::function<void()> onRemove;
};
