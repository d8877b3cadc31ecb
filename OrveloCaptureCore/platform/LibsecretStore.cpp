#include "platform/SecretStore.h"

#include <libsecret/secret.h>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "com.orvelo.capture.Keychain")

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct SecretValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};

// Owns the GError a libsecret call may set.
class GErrorSlot
{
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot &) = delete;
    GErrorSlot &operator=(const GErrorSlot &) = delete;
    ~GErrorSlot() { clear(); }

    GError **out()
    {
        clear();
        return &m_error;
    }
    bool isSet() const { return m_error != nullptr; }
    QString message() const
    {
        return m_error ? QString::fromUtf8(m_error->message) : QStringLiteral("unknown error");
    }

private:
    void clear()
    {
        if (m_error)
            g_error_free(m_error);
        m_error = nullptr;
    }
    GError *m_error = nullptr;
};

// Matching ignores the schema name, so items written by other tools (secret-tool
// tags its items "org.freedesktop.Secret.Generic") are found by the two attributes.
const SecretSchema *schema()
{
    static const SecretSchema instance = [] {
        SecretSchema s{};
        s.name = "com.orvelo.Capture";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &instance;
}

// The attribute table borrows the bytes, so it must not outlive this object.
class Attributes
{
public:
    Attributes(const QString &service, const QString &account)
        : m_service(service.toUtf8()), m_account(account.toUtf8()),
          m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table.get(), const_cast<char *>("service"), m_service.data());
        g_hash_table_insert(m_table.get(), const_cast<char *>("account"), m_account.data());
    }
    GHashTable *table() const { return m_table.get(); }

private:
    QByteArray m_service;
    QByteArray m_account;
    std::unique_ptr<GHashTable, HashTableUnref> m_table;
};

using Items = std::vector<GObjectPtr<SecretItem>>;

Items takeItems(GList *list)
{
    Items items;
    for (GList *node = list; node; node = node->next)
        items.emplace_back(static_cast<SecretItem *>(node->data));
    g_list_free(list);
    return items;
}

QByteArray objectPath(SecretItem *item)
{
    return QByteArray(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
}

// The shared connection to the Secret Service with an open transfer session; null
// with `error` set when no service is reachable.
GObjectPtr<SecretService> connectService(GErrorSlot &error)
{
    return GObjectPtr<SecretService>(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
}

// Never SECRET_SEARCH_UNLOCK: unlocking would put up a password prompt, and a
// background read must not do that. Locked items come back with their attributes only.
Items searchAll(SecretService *service, const Attributes &attributes, SecretSearchFlags extra,
                GErrorSlot &error)
{
    GList *found = secret_service_search_sync(service, schema(), attributes.table(),
                                              SecretSearchFlags(SECRET_SEARCH_ALL | extra), nullptr,
                                              error.out());
    return takeItems(found);
}

QString unreachableMessage(const GErrorSlot &error)
{
    return QStringLiteral("The Secret Service is not reachable: %1").arg(error.message());
}

class LibsecretStore final : public SecretStore
{
public:
    Lookup lookup(const QString &service, const QString &account) override;
    void store(const QString &service, const QString &account, const QString &label,
               const QString &secret) override;
    void remove(const QString &service, const QString &account) override;
};

SecretStore::Lookup LibsecretStore::lookup(const QString &service, const QString &account)
{
    const auto unavailable = [](QString message) {
        return Lookup{Status::Unavailable, {}, std::move(message)};
    };

    GErrorSlot error;
    const GObjectPtr<SecretService> connection = connectService(error);
    if (!connection)
        return unavailable(unreachableMessage(error));

    const Attributes attributes(service, account);
    const Items items = searchAll(connection.get(), attributes, SECRET_SEARCH_LOAD_SECRETS, error);
    if (error.isSet())
        return unavailable(QStringLiteral("Searching the keyring failed: %1").arg(error.message()));
    if (items.empty())
        return {Status::NotFound, {}, {}};

    // Several matches can exist when other tools wrote some; the newest readable wins.
    SecretItem *newest = nullptr;
    for (const auto &item : items) {
        if (secret_item_get_locked(item.get()))
            continue;
        if (!newest || secret_item_get_modified(item.get()) > secret_item_get_modified(newest))
            newest = item.get();
    }
    if (!newest)
        return unavailable(QStringLiteral("The keyring holding the item is locked."));

    SecretValuePtr value(secret_item_get_secret(newest));
    if (!value) {
        if (!secret_item_load_secret_sync(newest, nullptr, error.out()))
            return unavailable(
                QStringLiteral("Reading the item's secret failed: %1").arg(error.message()));
        value.reset(secret_item_get_secret(newest));
        if (!value)
            return unavailable(QStringLiteral("The Secret Service returned no secret."));
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return {Status::Found, QString::fromUtf8(bytes, qsizetype(length)), {}};
}

void LibsecretStore::store(const QString &service, const QString &account, const QString &label,
                           const QString &secret)
{
    GErrorSlot error;
    const GObjectPtr<SecretService> connection = connectService(error);
    if (!connection)
        throw SecretStoreError(unreachableMessage(error));

    const GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        connection.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error.isSet())
        throw SecretStoreError(
            QStringLiteral("Opening the default keyring failed: %1").arg(error.message()));
    if (!collection)
        throw SecretStoreError(QStringLiteral("There is no default keyring."));
    // Checked up front so that saving never puts up an unlock prompt.
    if (secret_collection_get_locked(collection.get()))
        throw SecretStoreError(QStringLiteral("The default keyring is locked."));

    const Attributes attributes(service, account);
    const Items inDefault = takeItems(secret_collection_search_sync(
        collection.get(), schema(), attributes.table(), SECRET_SEARCH_ALL, nullptr, error.out()));
    if (error.isSet())
        throw SecretStoreError(
            QStringLiteral("Searching the keyring failed: %1").arg(error.message()));

    const QByteArray utf8 = secret.toUtf8();
    const SecretValuePtr value(secret_value_new(utf8.constData(), utf8.size(), "text/plain"));
    const QByteArray labelUtf8 = label.toUtf8();

    // Update an existing item rather than adding one: the service only replaces items
    // whose attributes match exactly, and items written by other tools carry more.
    QByteArray kept;
    if (inDefault.empty()) {
        const GObjectPtr<SecretItem> created(secret_item_create_sync(
            collection.get(), schema(), attributes.table(), labelUtf8.constData(), value.get(),
            SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
        if (!created)
            throw SecretStoreError(
                QStringLiteral("Creating the keyring item failed: %1").arg(error.message()));
        kept = objectPath(created.get());
    } else {
        SecretItem *item = inDefault.front().get();
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, error.out()))
            throw SecretStoreError(
                QStringLiteral("Updating the keyring item failed: %1").arg(error.message()));
        if (!secret_item_set_label_sync(item, labelUtf8.constData(), nullptr, error.out()))
            qCWarning(lcKeychain, "Could not relabel keyring item: %s",
                      qUtf8Printable(error.message()));
        kept = objectPath(item);
    }

    // One item per service and account: drop the copies left anywhere else.
    const Items all = searchAll(connection.get(), attributes, SECRET_SEARCH_NONE, error);
    if (error.isSet())
        throw SecretStoreError(
            QStringLiteral("Searching the keyring failed: %1").arg(error.message()));
    for (const auto &item : all) {
        if (objectPath(item.get()) == kept)
            continue;
        // A copy in a locked collection cannot go without a prompt; the new value is
        // saved and lookups prefer readable items, so this is not a failure.
        if (secret_item_get_locked(item.get()) ||
            !secret_item_delete_sync(item.get(), nullptr, error.out()))
            qCWarning(lcKeychain, "Could not remove an older keyring item for account \"%s\"",
                      qUtf8Printable(account));
    }
}

void LibsecretStore::remove(const QString &service, const QString &account)
{
    GErrorSlot error;
    const GObjectPtr<SecretService> connection = connectService(error);
    if (!connection)
        throw SecretStoreError(unreachableMessage(error));

    const Attributes attributes(service, account);
    const Items items = searchAll(connection.get(), attributes, SECRET_SEARCH_NONE, error);
    if (error.isSet())
        throw SecretStoreError(
            QStringLiteral("Searching the keyring failed: %1").arg(error.message()));

    bool lockedLeft = false;
    for (const auto &item : items) {
        // Deleting a locked item would prompt for the keyring password.
        if (secret_item_get_locked(item.get())) {
            lockedLeft = true;
            continue;
        }
        if (!secret_item_delete_sync(item.get(), nullptr, error.out()))
            throw SecretStoreError(
                QStringLiteral("Deleting the keyring item failed: %1").arg(error.message()));
    }
    if (lockedLeft)
        throw SecretStoreError(QStringLiteral("The keyring holding the item is locked."));
}

} // namespace

std::unique_ptr<SecretStore> makeSystemSecretStore()
{
    return std::make_unique<LibsecretStore>();
}
