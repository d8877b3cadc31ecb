#pragma once

#include <QString>

#include <optional>

struct TourLocalMetadata;

// Which local SOPs belong to the connected server. Built from the stored settings
// "odoo_url" and "odoo_db" as plain values, so it needs no settings store.
class TourServerMatch
{
public:
    TourServerMatch(const QString &serverAddress, const QString &database);

    // "<normalised server address>|<database>", the text a tour records in
    // odooTourServer when it is pushed to or fetched from this server.
    const QString &identity() const { return m_identity; }

    // A tour that names its server belongs here exactly when that name is this
    // identity. An older tour without one goes by the host of its url, in any letter
    // case; a url without a host (empty, or not parsable) belongs to every server.
    bool owns(const TourLocalMetadata &tour) const;
    // The same from a tour's two fields, as the library lists them.
    bool owns(const QString &url, const std::optional<QString> &odooTourServer) const;

private:
    QString m_identity;
    QString m_host;
};
