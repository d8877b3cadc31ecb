#pragma once

#include <optional>

#include <QList>
#include <QString>

struct TourListEntry;

// The library's sync-state filter. Its raw value is both its identity and its label
// in the filter bar.
enum class SOPSyncFilter { all, synced, notSynced };

const QList<SOPSyncFilter> &allSOPSyncFilters();
QString rawValue(SOPSyncFilter filter);
// No value for any text other than a raw value.
std::optional<SOPSyncFilter> sopSyncFilterFromRawValue(const QString &text);

// A SOP is synced when the server has it (a server id) and it has not changed since
// its last upload; everything else is not synced.
bool countsAsSynced(const TourListEntry &entry);
bool passesSyncFilter(SOPSyncFilter filter, const TourListEntry &entry);
