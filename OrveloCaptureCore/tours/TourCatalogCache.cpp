#include "tours/TourCatalogCache.h"

#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "tours/TourServerMatch.h"

#include <QJsonDocument>
#include <QJsonParseError>

QString TourCatalogCache::connectedServer(const UserDefaults &defaults)
{
    return TourServerMatch(defaults.object(SettingsKeys::odooUrl).toString(),
                           defaults.object(SettingsKeys::odooDb).toString())
        .identity();
}

std::optional<QVariant> TourCatalogCache::storedJson(const UserDefaults &defaults,
                                                     const QString &key)
{
    // A list without its server's name predates the companion key; whose it is cannot
    // be told, so it waits for the next refresh like another server's.
    if (defaults.string(serverKey(key)) != connectedServer(defaults))
        return std::nullopt;
    const QVariant stored = defaults.object(key);
    if (stored.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.toVariant();
}

void TourCatalogCache::store(UserDefaults &defaults, const QVariant &json, const QString &key)
{
    const QJsonDocument document = QJsonDocument::fromVariant(json);
    if (document.isNull())
        return;
    defaults.set(key, document.toJson(QJsonDocument::Compact));
    defaults.set(serverKey(key), connectedServer(defaults));
}
