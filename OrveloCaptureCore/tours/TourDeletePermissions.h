#pragma once

#include <optional>

#include <QHash>

// Whether the server copy of a tour may be deleted, by server tour id. A tour with no
// row here, or never synced, may be.
struct TourDeletePermissions
{
    QHash<qint64, bool> permissions;

    bool allowsServerDelete(std::optional<qint64> odooTourId) const
    {
        return !odooTourId || permissions.value(*odooTourId, true);
    }
};
