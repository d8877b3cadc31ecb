#include "tours/SOPFilters.h"

#include "tours/TourListEntry.h"

#include <algorithm>

bool SOPFilters::isActive() const
{
    return sync != SOPSyncFilter::all || !categories.isEmpty() || !tags.isEmpty();
}

bool SOPFilters::passes(const TourListEntry &entry) const
{
    if (!passesSyncFilter(sync, entry))
        return false;
    if (!categories.isEmpty() && !(entry.categoryId && categories.contains(*entry.categoryId)))
        return false;
    if (!tags.isEmpty() && std::none_of(entry.tagIds.begin(), entry.tagIds.end(),
                                        [this](qint64 id) { return tags.contains(id); }))
        return false;
    return true;
}

QList<TourListEntry> filteredSOPEntries(const QList<TourListEntry> &entries,
                                        const SOPFilters &filters)
{
    QList<TourListEntry> kept;
    for (const TourListEntry &entry : entries) {
        if (filters.passes(entry))
            kept.append(entry);
    }
    return kept;
}

SOPListBody sopListBody(const QList<TourListEntry> &entries, const SOPFilters &filters,
                        bool isLoading)
{
    if (entries.isEmpty())
        return isLoading ? SOPListBody::loading : SOPListBody::empty;
    const bool anyPasses = std::any_of(entries.begin(), entries.end(),
                                       [&](const TourListEntry &e) { return filters.passes(e); });
    return anyPasses ? SOPListBody::grid : SOPListBody::noMatch;
}

SOPFilterModel::SOPFilterModel(QObject *parent) : QObject(parent) {}

void SOPFilterModel::setSyncFilter(SOPSyncFilter filter)
{
    SOPFilters next = m_filters;
    next.sync = filter;
    setFilters(std::move(next));
}

void SOPFilterModel::toggleCategory(qint64 id)
{
    SOPFilters next = m_filters;
    if (!next.categories.remove(id))
        next.categories.insert(id);
    setFilters(std::move(next));
}

void SOPFilterModel::toggleTag(qint64 id)
{
    SOPFilters next = m_filters;
    if (!next.tags.remove(id))
        next.tags.insert(id);
    setFilters(std::move(next));
}

void SOPFilterModel::setShowFilters(bool show)
{
    if (show == m_showFilters)
        return;
    m_showFilters = show;
    Q_EMIT changed();
}

void SOPFilterModel::clear()
{
    setFilters({});
}

void SOPFilterModel::setFilters(SOPFilters filters)
{
    if (filters == m_filters)
        return;
    m_filters = std::move(filters);
    Q_EMIT changed();
}
