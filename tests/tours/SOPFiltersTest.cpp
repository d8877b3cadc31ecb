#include "tours/SOPFilters.h"

#include "support/Utf8.h"
#include "tours/SOPSyncFilter.h"
#include "tours/TourListEntry.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

namespace {

TourListEntry entry(const char *id, std::optional<qint64> serverId, bool needsSync,
                    std::optional<qint64> category, QList<qint64> tags)
{
    TourListEntry e;
    e.id = s(id);
    e.name = s(id);
    e.odooTourId = serverId;
    e.needsSync = needsSync;
    e.categoryId = category;
    e.tagIds = std::move(tags);
    return e;
}

// A local SOP never uploaded, one uploaded and unchanged, one uploaded and changed
// since, and one uploaded without category or tags; in the library's order.
const QList<TourListEntry> &library()
{
    static const QList<TourListEntry> entries{
        entry("local", std::nullopt, false, 1, {3}),
        entry("synced", 40, false, 1, {3, 5}),
        entry("changed", 41, true, 2, {5}),
        entry("bare", 42, false, std::nullopt, {}),
    };
    return entries;
}

QString idsOf(const QList<TourListEntry> &entries)
{
    QStringList ids;
    for (const TourListEntry &e : entries)
        ids.append(e.id);
    return ids.join(u',');
}

} // namespace

TEST(SOPSyncFilter, RawValuesAreTheLabelsInCaseOrderAndOnlyTheyBuildAFilter)
{
    QStringList labels;
    for (SOPSyncFilter filter : allSOPSyncFilters()) {
        labels.append(rawValue(filter));
        EXPECT_EQ(sopSyncFilterFromRawValue(rawValue(filter)), filter);
    }
    EXPECT_EQ(labels, (QStringList{s("All"), s("Synced"), s("Not synced")}));
    for (const char *text : {"all", "Not Synced", "", "Synced "})
        EXPECT_EQ(sopSyncFilterFromRawValue(s(text)), std::nullopt) << text;
}

TEST(SOPFilters, EachFilterNarrowsTheListWithoutReorderingIt)
{
    const struct
    {
        const char *name;
        SOPSyncFilter sync;
        QSet<qint64> categories;
        QSet<qint64> tags;
        const char *expected;
    } rows[] = {
        {"nothing chosen", SOPSyncFilter::all, {}, {}, "local,synced,changed,bare"},
        {"synced: a server id and no pending change", SOPSyncFilter::synced, {}, {}, "synced,bare"},
        {"not synced: no server id, or changed since",
         SOPSyncFilter::notSynced,
         {},
         {},
         "local,changed"},
        {"one category", SOPSyncFilter::all, {1}, {}, "local,synced"},
        {"two categories", SOPSyncFilter::all, {1, 2}, {}, "local,synced,changed"},
        {"an unused category", SOPSyncFilter::all, {9}, {}, ""},
        {"one of the entry's tags is enough", SOPSyncFilter::all, {}, {5, 9}, "synced,changed"},
        {"tags", SOPSyncFilter::all, {}, {3}, "local,synced"},
        {"category and tag", SOPSyncFilter::all, {2}, {3}, ""},
        {"synced in a category", SOPSyncFilter::synced, {1}, {}, "synced"},
        {"not synced with a tag", SOPSyncFilter::notSynced, {}, {5}, "changed"},
        {"all three", SOPSyncFilter::synced, {1, 2}, {5}, "synced"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const SOPFilters filters{row.sync, row.categories, row.tags};
        EXPECT_EQ(idsOf(filteredSOPEntries(library(), filters)), s(row.expected));
        EXPECT_EQ(filters.isActive(), row.sync != SOPSyncFilter::all || !row.categories.isEmpty() ||
                                          !row.tags.isEmpty());
    }
}

TEST(SOPFilters, TheBodyTellsLoadingEmptyAndNoMatchApart)
{
    const SOPFilters none;
    const SOPFilters nothingMatches{SOPSyncFilter::all, {9}, {}};
    const struct
    {
        const char *name;
        QList<TourListEntry> entries;
        SOPFilters filters;
        bool loading;
        SOPListBody expected;
    } rows[] = {
        {"empty while loading", {}, none, true, SOPListBody::loading},
        {"empty", {}, none, false, SOPListBody::empty},
        {"empty with filters set is still empty", {}, nothingMatches, false, SOPListBody::empty},
        {"filters that match nothing", library(), nothingMatches, false, SOPListBody::noMatch},
        {"no match while reloading", library(), nothingMatches, true, SOPListBody::noMatch},
        {"entries", library(), none, true, SOPListBody::grid},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sopListBody(row.entries, row.filters, row.loading), row.expected);
    }
}

TEST(SOPFilterModel, ClearingResetsTheFiltersAndLeavesTheBarAsItWas)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "bar shown" : "bar hidden");
        SOPFilterModel model;
        model.setShowFilters(shown);
        model.setSyncFilter(SOPSyncFilter::notSynced);
        model.toggleCategory(1);
        model.toggleCategory(2);
        model.toggleCategory(1);
        model.toggleTag(5);
        EXPECT_EQ(model.filters(), (SOPFilters{SOPSyncFilter::notSynced, {2}, {5}}));
        EXPECT_TRUE(model.isActive());

        QSignalSpy changed(&model, &SOPFilterModel::changed);
        model.clear();
        EXPECT_EQ(model.filters(), SOPFilters());
        EXPECT_FALSE(model.isActive());
        EXPECT_EQ(model.showFilters(), shown);
        EXPECT_EQ(changed.count(), 1);
        model.clear();
        EXPECT_EQ(changed.count(), 1) << "nothing to clear announces nothing";
    }
}
