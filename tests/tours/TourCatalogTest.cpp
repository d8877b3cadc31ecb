#include "tours/TourCatalog.h"

#include "api/OdooAPIClient.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/FakeServer.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/SOPFilterBar.h"
#include "tours/SOPFilterChip.h"
#include "tours/SOPFilters.h"
#include "tours/TourCatalogCache.h"
#include "tours/TourListEntry.h"
#include "tours/TourServerMatch.h"
#include "ui/OVSegmented.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString categoryPath = QStringLiteral("/api/v1/orvelo_capture/tour_category");
const QString tagPath = QStringLiteral("/api/v1/orvelo_capture/tour_tag");

TourListEntry entry(const char *id, std::optional<qint64> category, QList<qint64> tags = {})
{
    TourListEntry e;
    e.id = s(id);
    e.categoryId = category;
    e.tagIds = std::move(tags);
    return e;
}

QStringList namesOf(const auto &items)
{
    QStringList names;
    for (const auto &item : items)
        names.append(item.name);
    return names;
}

// A signed-in user on the fake server, and the catalog as the application makes it.
class TourCatalogTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        defaults.set(SettingsKeys::connectedUserName, s("Ana"));
        settings.setApiKey(s("k3y"));
    }

    QString identity() const
    {
        return TourServerMatch(server.url().toString(), s("prod")).identity();
    }

    // Stores `json` as the cached list under `key`, marked as the configured server's.
    void cacheRaw(const QString &key, const QByteArray &json)
    {
        defaults.set(key, json);
        defaults.set(TourCatalogCache::serverKey(key), TourCatalogCache::connectedServer(defaults));
    }

    void answerCatalog()
    {
        server.on(
            "GET", categoryPath,
            FakeServer::Response::json(
                R"({"categories": [{"id": 5, "name": "Billing"}, {"id": 1, "name": "Sales", "parent_id": 5}]})"));
        server.on(
            "GET", tagPath,
            FakeServer::Response::json(
                R"({"tags": [{"id": 3, "name": "urgent", "color": "#FF0000"}, {"id": 4, "name": "draft"}]})"));
    }

    // The settings file as Python reads it: each cache key's JSON and its companion.
    QJsonObject cachesInSettingsFile()
    {
        const ToolRun run = runTool(s("python3"), {s("-c"), s(R"(
import json, plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
out = {}
for key in ("tour_categories_cache", "tour_tags_cache"):
    if key in d:
        out[key] = json.loads(d[key])
    if key + "_server" in d:
        out[key + "_server"] = d[key + "_server"]
print(json.dumps(out))
)"),
                                                   defaults.filePath()});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QJsonDocument::fromJson(run.output).object();
    }

    FakeServer server;
    TourCatalog catalog{settings,
                        [this] { return std::make_unique<OdooAPIClient>(settings, center); }};
};

TEST_F(TourCatalogTest, ARefreshStoresTheServersListsAsJsonMarkedWithTheServer)
{
    answerCatalog();
    QSignalSpy changed(&catalog, &TourCatalog::changed);
    awaitTask(catalog.refresh());

    EXPECT_EQ(changed.count(), 1);
    const QJsonObject stored = cachesInSettingsFile();
    EXPECT_EQ(QJsonDocument(stored.value(u"tour_categories_cache").toArray())
                  .toJson(QJsonDocument::Compact),
              QByteArray(R"([{"id":5,"name":"Billing"},{"id":1,"name":"Sales","parent_id":5}])"));
    EXPECT_EQ(
        QJsonDocument(stored.value(u"tour_tags_cache").toArray()).toJson(QJsonDocument::Compact),
        QByteArray(
            R"([{"color":"#FF0000","id":3,"name":"urgent"},{"color":"#54C4FC","id":4,"name":"draft"}])"));
    EXPECT_EQ(stored.value(u"tour_categories_cache_server").toString(), identity());
    EXPECT_EQ(stored.value(u"tour_tags_cache_server").toString(), identity());

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, categoryPath);
    EXPECT_EQ(requests[1].path, tagPath);
    for (const FakeServer::Request &request : requests)
        EXPECT_EQ(request.method, QByteArray("GET"));
}

TEST_F(TourCatalogTest, AFailedCategoryRequestKeepsItsCacheAndTheTagsStillArrive)
{
    cacheRaw(SettingsKeys::tourCategoriesCache, R"([{"id":7,"name":"Kept"}])");
    cacheRaw(SettingsKeys::tourTagsCache, R"([{"id":9,"name":"old","color":"#000000"}])");
    server.on("GET", categoryPath, FakeServer::Response::json(R"({"error": "boom"})", 500));
    server.on(
        "GET", tagPath,
        FakeServer::Response::json(
            R"({"tags": [{"id": 3, "name": "urgent", "color": "#FF0000"}, {"id": 4, "name": "draft"}]})"));

    awaitTask(catalog.refresh());

    EXPECT_EQ(namesOf(catalog.categories()), QStringList{s("Kept")});
    const QJsonObject stored = cachesInSettingsFile();
    EXPECT_EQ(QJsonDocument(stored.value(u"tour_categories_cache").toArray())
                  .toJson(QJsonDocument::Compact),
              QByteArray(R"([{"id":7,"name":"Kept"}])"));
    const QList<TourTagOption> tags = catalog.tags();
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0], (TourTagOption{3, s("urgent"), s("#FF0000")}));
    EXPECT_EQ(tags[1], (TourTagOption{4, s("draft"), s("#54C4FC")}));
}

TEST_F(TourCatalogTest, NothingIsAskedWhileNobodyIsSignedIn)
{
    answerCatalog();
    cacheRaw(SettingsKeys::tourCategoriesCache, R"([{"id":7,"name":"Kept"}])");
    const struct
    {
        const char *name;
        std::function<void()> signOut;
    } rows[] = {
        {"no connected user", [&] { defaults.remove(SettingsKeys::connectedUserName); }},
        {"an empty user name", [&] { defaults.set(SettingsKeys::connectedUserName, QString()); }},
        {"no API key", [&] { settings.setApiKey(QString()); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        row.signOut();
        EXPECT_FALSE(catalog.isSignedIn());
        awaitTask(catalog.refresh());
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(namesOf(catalog.categories()), QStringList{s("Kept")}) << "signing out keeps it";
    }
}

TEST_F(TourCatalogTest, CachedListsReadLenientlyExceptForAMissingIdOrName)
{
    const struct
    {
        const char *name;
        QByteArray categories;
        QByteArray tags;
        QStringList categoryNames;
        QList<std::optional<qint64>> parents;
        QStringList tagColors;
    } rows[] = {
        {"no parent and no colour",
         R"([{"id":1,"name":"A"},{"id":2,"name":"B","parent_id":1}])",
         R"([{"id":3,"name":"t"}])",
         {s("A"), s("B")},
         {std::nullopt, 1},
         {s("#54C4FC")}},
        {"parent and colour of the wrong kind",
         R"([{"id":1,"name":"A","parent_id":false},{"id":2,"name":"B","parent_id":2.5},{"id":4,"name":"C","parent_id":"1"}])",
         R"([{"id":3,"name":"t","color":7},{"id":4,"name":"u","color":null}])",
         {s("A"), s("B"), s("C")},
         {std::nullopt, std::nullopt, std::nullopt},
         {s("#54C4FC"), s("#54C4FC")}},
        {"a missing name spoils the whole list",
         R"([{"id":1,"name":"A"},{"id":2}])",
         R"([{"id":3,"name":"t"},{"name":"u"}])",
         {},
         {},
         {}},
        {"an id that is not an integer",
         R"([{"id":"1","name":"A"}])",
         R"([{"id":3.5,"name":"t"}])",
         {},
         {},
         {}},
        {"not JSON", "[{", "nonsense", {}, {}, {}},
        {"not an array", R"({"id":1,"name":"A"})", R"({"tags":[]})", {}, {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        cacheRaw(SettingsKeys::tourCategoriesCache, row.categories);
        cacheRaw(SettingsKeys::tourTagsCache, row.tags);
        const QList<TourCategory> categories = catalog.categories();
        EXPECT_EQ(namesOf(categories), row.categoryNames);
        QList<std::optional<qint64>> parents;
        for (const TourCategory &category : categories)
            parents.append(category.parentId);
        EXPECT_EQ(parents, row.parents);
        QStringList colors;
        for (const TourTagOption &tag : catalog.tags())
            colors.append(tag.color);
        EXPECT_EQ(colors, row.tagColors);
        EXPECT_EQ(defaults.object(SettingsKeys::tourCategoriesCache).toByteArray(), row.categories)
            << "unreadable data is left in place";
    }
}

TEST_F(TourCatalogTest, OnlyCategoriesAndTagsOfListedSOPsAreOfferedInTheCachesOrder)
{
    cacheRaw(
        SettingsKeys::tourCategoriesCache,
        R"([{"id":5,"name":"Five"},{"id":1,"name":"One"},{"id":9,"name":"Nine"},{"id":3,"name":"Three"}])");
    cacheRaw(SettingsKeys::tourTagsCache,
             R"([{"id":8,"name":"eight"},{"id":2,"name":"two"},{"id":6,"name":"six"}])");
    const QList<TourListEntry> entries{entry("a", 3, {6}), entry("b", std::nullopt, {2, 77}),
                                       entry("c", 5), entry("d", 7, {6})};

    EXPECT_EQ(namesOf(catalog.presentCategories(entries)), (QStringList{s("Five"), s("Three")}));
    EXPECT_EQ(namesOf(catalog.presentTags(entries)), (QStringList{s("two"), s("six")}));
    EXPECT_TRUE(catalog.presentCategories({}).isEmpty());
    EXPECT_TRUE(catalog.presentTags({entry("e", 1)}).isEmpty());
}

TEST_F(TourCatalogTest, ListsOfAnotherServerStayHiddenUntilARefreshFromThisOne)
{
    answerCatalog();
    awaitTask(catalog.refresh());
    const QList<TourListEntry> entries{entry("a", 5, {3})};
    ASSERT_EQ(namesOf(catalog.presentCategories(entries)), QStringList{s("Billing")});

    defaults.set(SettingsKeys::odooDb, s("staging"));
    EXPECT_TRUE(catalog.categories().isEmpty());
    EXPECT_TRUE(catalog.presentCategories(entries).isEmpty());
    EXPECT_TRUE(catalog.presentTags(entries).isEmpty());
    EXPECT_EQ(cachesInSettingsFile().value(u"tour_categories_cache_server").toString(), identity())
        << "switching servers changes nothing stored";

    awaitTask(catalog.refresh());
    EXPECT_EQ(namesOf(catalog.presentCategories(entries)), QStringList{s("Billing")});
    EXPECT_EQ(cachesInSettingsFile().value(u"tour_tags_cache_server").toString(),
              TourServerMatch(server.url().toString(), s("staging")).identity());

    // A list stored before lists named their server cannot be told apart from another
    // server's.
    defaults.remove(TourCatalogCache::serverKey(SettingsKeys::tourCategoriesCache));
    EXPECT_TRUE(catalog.categories().isEmpty());
}

TEST_F(TourCatalogTest, AnAnswerThatArrivesAfterASwitchOfServerIsNotKept)
{
    answerCatalog();
    server.hold("GET", categoryPath);
    QCoro::Task<> refresh = catalog.refresh();
    QSignalSpy held(&server, &FakeServer::requestHeld);
    ASSERT_TRUE(server.heldCount() == 1 || held.wait(5000));
    defaults.set(SettingsKeys::odooDb, s("staging"));
    server.releaseAll();
    awaitTask(std::move(refresh));

    EXPECT_FALSE(defaults.contains(SettingsKeys::tourCategoriesCache));
    EXPECT_FALSE(defaults.contains(SettingsKeys::tourTagsCache));
}

class SOPFilterBarTest : public TourCatalogTest
{
protected:
    void SetUp() override
    {
        TourCatalogTest::SetUp();
        cacheRaw(SettingsKeys::tourCategoriesCache,
                 R"([{"id":5,"name":"Five"},{"id":1,"name":"One"},{"id":9,"name":"Unused"}])");
        cacheRaw(SettingsKeys::tourTagsCache,
                 R"([{"id":2,"name":"two"},{"id":6,"name":"six"},{"id":4,"name":"four"}])");
        bar.refresh();
    }

    QStringList menuItems(SOPFilterChip *chip)
    {
        QStringList items;
        for (QAction *action : chip->menu()->actions())
            items.append(action->text() + (action->icon().isNull() ? s("") : s(" ✓")));
        return items;
    }

    void choose(SOPFilterChip *chip, const char *name)
    {
        for (QAction *action : chip->menu()->actions()) {
            if (action->text() == s(name))
                return action->trigger();
        }
        ADD_FAILURE() << "no item " << name;
    }

    QList<TourListEntry> entries{entry("a", 5, {2, 6}), entry("b", 1, {4}),
                                 entry("c", std::nullopt)};
    SOPFilterModel model;
    SOPFilterBar bar{model, catalog, [this] { return entries; }};
};

TEST_F(SOPFilterBarTest, ChipsCountTheChosenIdsAndMenusMarkThem)
{
    bar.resize(900, 40);
    bar.show();
    SOPFilterChip *category = bar.categoryChip();
    SOPFilterChip *tags = bar.tagChip();
    EXPECT_EQ(category->text(), s("Category"));
    EXPECT_EQ(tags->text(), s("Tags"));
    EXPECT_FALSE(category->isHighlighted());
    EXPECT_EQ(menuItems(category), (QStringList{s("Five"), s("One")}));

    choose(category, "One");
    EXPECT_EQ(model.filters().categories, QSet<qint64>{1});
    EXPECT_EQ(category->text(), s("Category (1)"));
    EXPECT_TRUE(category->isHighlighted());
    choose(category, "Five");
    EXPECT_EQ(category->text(), s("Category (2)"));
    EXPECT_EQ(menuItems(category), (QStringList{s("Five ✓"), s("One ✓")}));
    choose(category, "One");
    EXPECT_EQ(menuItems(category), (QStringList{s("Five ✓"), s("One")}));

    for (const char *name : {"two", "six", "four"})
        choose(tags, name);
    EXPECT_EQ(tags->text(), s("Tags (3)"));
    EXPECT_EQ(model.filters().tags, (QSet<qint64>{2, 4, 6}));

    // The picker's segments set the sync filter.
    OVSegmented *picker = bar.syncPicker();
    EXPECT_EQ(picker->width(), 250);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(2).center().toPoint());
    EXPECT_EQ(model.filters().sync, SOPSyncFilter::notSynced);

    model.setShowFilters(true);
    model.clear();
    EXPECT_TRUE(model.showFilters());
    EXPECT_TRUE(picker->isSegmentSelected(0));
    EXPECT_EQ(category->text(), s("Category"));
    EXPECT_EQ(tags->text(), s("Tags"));
    EXPECT_FALSE(category->isHighlighted() || tags->isHighlighted());
    EXPECT_EQ(menuItems(category), (QStringList{s("Five"), s("One")}));
}

TEST_F(SOPFilterBarTest, MenusShowOnlyWhileTheCatalogOffersSomething)
{
    bar.show();
    EXPECT_TRUE(bar.categoryChip()->isVisible());
    EXPECT_TRUE(bar.tagChip()->isVisible());

    // A chosen category that no SOP uses any more loses its item but stays chosen.
    model.toggleCategory(1);
    entries = {entry("a", 5)};
    bar.refresh();
    EXPECT_EQ(menuItems(bar.categoryChip()), QStringList{s("Five")});
    EXPECT_EQ(bar.categoryChip()->text(), s("Category (1)"));
    EXPECT_FALSE(bar.tagChip()->isVisible());

    // An unreadable category list hides its menu; the picker is always there.
    cacheRaw(SettingsKeys::tourCategoriesCache, R"([{"id":5}])");
    bar.refresh();
    EXPECT_FALSE(bar.categoryChip()->isVisible());
    EXPECT_TRUE(bar.syncPicker()->isVisible());

    // So does another server's, until a refresh from this one.
    cacheRaw(SettingsKeys::tourCategoriesCache, R"([{"id":5,"name":"Five"}])");
    defaults.set(SettingsKeys::odooDb, s("staging"));
    bar.refresh();
    EXPECT_FALSE(bar.categoryChip()->isVisible());
    answerCatalog();
    awaitTask(catalog.refresh());
    EXPECT_TRUE(bar.categoryChip()->isVisible()) << "the bar redraws after a refresh";
    EXPECT_EQ(menuItems(bar.categoryChip()), QStringList{s("Billing")});
}

} // namespace
