#pragma once

#include "tours/SOPSyncFilter.h"

#include <QList>
#include <QObject>
#include <QSet>

struct TourListEntry;

// The three filters of the SOP library. An entry passes when it passes each one; an
// empty id set lets every entry through.
struct SOPFilters
{
    SOPSyncFilter sync = SOPSyncFilter::all;
    QSet<qint64> categories;
    QSet<qint64> tags;

    bool isActive() const;
    bool passes(const TourListEntry &entry) const;

    friend bool operator==(const SOPFilters &, const SOPFilters &) = default;
};

// The entries that pass, in the list's own order.
QList<TourListEntry> filteredSOPEntries(const QList<TourListEntry> &entries,
                                        const SOPFilters &filters);

// What the library's body shows instead of, or as, the grid of cards.
enum class SOPListBody {
    loading, // an empty list while the first load runs
    empty,   // no SOPs at all
    noMatch, // SOPs, none of which passes the filters
    grid,
};
SOPListBody sopListBody(const QList<TourListEntry> &entries, const SOPFilters &filters,
                        bool isLoading);

// The library's filter state, shared by its toolbar, its filter bar and its list. The
// filters keep their values while the bar is hidden; ids whose category or tag is no
// longer offered stay chosen until cleared.
class SOPFilterModel : public QObject
{
    Q_OBJECT
public:
    explicit SOPFilterModel(QObject *parent = nullptr);

    const SOPFilters &filters() const { return m_filters; }
    bool isActive() const { return m_filters.isActive(); }
    bool showFilters() const { return m_showFilters; }

    void setSyncFilter(SOPSyncFilter filter);
    // Removes the id when chosen, adds it otherwise.
    void toggleCategory(qint64 id);
    void toggleTag(qint64 id);
    void setShowFilters(bool show);
    // Back to every SOP; whether the bar is shown is left alone.
    void clear();

Q_SIGNALS:
    void changed();

private:
    void setFilters(SOPFilters filters);

    SOPFilters m_filters;
    bool m_showFilters = false;
};
