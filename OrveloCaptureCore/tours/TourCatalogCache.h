#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QByteArray>
#include <QString>
#include <QVariant>

class UserDefaults;

// The server's SOP categories and tags kept in the user defaults, shared by the SOP
// library and the composer. Each value is the server's JSON array under its key
// ("tour_categories_cache", "tour_tags_cache"); a companion key, the same name with
// "_server" added, names the server of its last write, so a list cached for one server
// is never offered for another.
class TourCatalogCache
{
public:
    TourCatalogCache() = delete;

    // The value under `key`, or nothing when there is none, it was written for another
    // server than the one configured now (or for an unknown one), or it does not
    // decode as `T`. Never throws; undecodable data is left in place.
    template <typename T>
    static std::optional<T> decode(const UserDefaults &defaults, const QString &key)
    {
        const std::optional<QVariant> json = storedJson(defaults, key);
        if (!json)
            return std::nullopt;
        try {
            return record_detail::Decode<T>::from(*json, key);
        } catch (const DecodingError &) {
            return std::nullopt;
        }
    }

    // Stores `value` as JSON under `key`, marked as the configured server's.
    template <typename T>
    static void encode(UserDefaults &defaults, const T &value, const QString &key)
    {
        store(defaults, RecordWriter::toVariant(value), key);
    }

    static QString serverKey(const QString &key) { return key + QStringLiteral("_server"); }
    // The identity of the configured server, as the companion keys hold it.
    static QString connectedServer(const UserDefaults &defaults);

private:
    static std::optional<QVariant> storedJson(const UserDefaults &defaults, const QString &key);
    static void store(UserDefaults &defaults, const QVariant &json, const QString &key);
};
