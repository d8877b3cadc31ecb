#include "tours/SOPSyncFilter.h"

#include "tours/TourListEntry.h"

const QList<SOPSyncFilter> &allSOPSyncFilters()
{
    static const QList<SOPSyncFilter> filters{SOPSyncFilter::all, SOPSyncFilter::synced,
                                              SOPSyncFilter::notSynced};
    return filters;
}

QString rawValue(SOPSyncFilter filter)
{
    switch (filter) {
    case SOPSyncFilter::all:
        return QStringLiteral("All");
    case SOPSyncFilter::synced:
        return QStringLiteral("Synced");
    case SOPSyncFilter::notSynced:
        return QStringLiteral("Not synced");
    }
    return {};
}

std::optional<SOPSyncFilter> sopSyncFilterFromRawValue(const QString &text)
{
    for (SOPSyncFilter filter : allSOPSyncFilters()) {
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

bool countsAsSynced(const TourListEntry &entry)
{
    return entry.odooTourId.has_value() && !entry.needsSync;
}

bool passesSyncFilter(SOPSyncFilter filter, const TourListEntry &entry)
{
    switch (filter) {
    case SOPSyncFilter::all:
        return true;
    case SOPSyncFilter::synced:
        return countsAsSynced(entry);
    case SOPSyncFilter::notSynced:
        return !countsAsSynced(entry);
    }
    return true;
}
