#include "api/TourCatalogRecords.h"

#include "RecordCases.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QSet>

TEST(TourCatalogRecords, Categories)
{
    runDecodeCases<TourCategoryListResponse>({
        {"full", R"({"categories": [{"id": 1, "name": "Sales", "parent_id": 4, "sequence": 2}]})",
         [](const TourCategoryListResponse &r) { EXPECT_EQ(r.categories.at(0).parentId, 4); }},
        // The server writes false for "no parent"; nothing of another kind fails the list.
        {"parent of other kinds",
         R"({"categories": [{"id": 1, "name": "A", "parent_id": false}, {"id": 2, "name": "B", "parent_id": null},
             {"id": 3, "name": "C", "parent_id": "4"}, {"id": 4, "name": "D", "parent_id": 4.5},
             {"id": 5, "name": "E"}]})",
         [](const TourCategoryListResponse &r) {
             ASSERT_EQ(r.categories.size(), 5);
             for (const TourCategory &c : r.categories)
                 EXPECT_FALSE(c.parentId) << c.name.toStdString();
         }},
        {"minimal", R"({"categories": []})",
         [](const TourCategoryListResponse &r) { EXPECT_TRUE(r.categories.isEmpty()); }},
        {"empty object", "{}", {}},
        {"category without name", R"({"categories": [{"id": 1}]})", {}},
    });
    EXPECT_EQ(encodedKeys(TourCategory{1, s("Sales"), std::nullopt}), sortedKeys({"id", "name"}));
    EXPECT_EQ(encodedObject(TourCategory{1, s("Sales"), 4}).value(s("parent_id")).toInt(), 4);
}

TEST(TourCatalogRecords, Tags)
{
    runDecodeCases<TourTagListResponse>({
        {"full", R"({"tags": [{"id": 1, "name": "Invoices", "color": "#FF0000"}]})",
         [](const TourTagListResponse &r) { EXPECT_EQ(r.tags.at(0).color, s("#FF0000")); }},
        {"colours that do not read",
         R"({"tags": [{"id": 1, "name": "A"}, {"id": 2, "name": "B", "color": null},
             {"id": 3, "name": "C", "color": 7}, {"id": 4, "name": "D", "color": "teal"}]})",
         [](const TourTagListResponse &r) {
             ASSERT_EQ(r.tags.size(), 4);
             EXPECT_EQ(r.tags[0].color, s("#54C4FC"));
             EXPECT_EQ(r.tags[1].color, s("#54C4FC"));
             EXPECT_EQ(r.tags[2].color, s("#54C4FC"));
             EXPECT_EQ(r.tags[3].color, s("teal"));
         }},
        {"minimal", R"({"tags": []})",
         [](const TourTagListResponse &r) { EXPECT_TRUE(r.tags.isEmpty()); }},
        {"tag without name", R"({"tags": [{"id": 1, "color": "#FFF"}]})", {}},
        {"tags null", R"({"tags": null})", {}},
    });
    EXPECT_EQ(encodedObject(TourTagCreateRequest{s("Invoices")}),
              QJsonObject({{s("name"), s("Invoices")}}));
    EXPECT_EQ(encodedObject(TourTagOption{1, s("A")}).value(s("color")).toString(), s("#54C4FC"));
    // The creation answer is a bare tag.
    EXPECT_EQ(decodeJsonRecord<TourTagOption>(R"({"id": 9, "name": "New"})").id, 9);
}

TEST(TourCatalogRecords, TagsCompareAndHashByAllThreeFields)
{
    const TourTagOption composed{1, s("Caf\u00e9"), s("#FFF")};
    const TourTagOption decomposed{1, s("Cafe\u0301"), s("#FFF")};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_EQ(QSet<TourTagOption>({composed, decomposed}).size(), 1);
    EXPECT_NE(composed, (TourTagOption{1, s("Caf\u00e9"), s("#000")}));
    EXPECT_NE(composed, (TourTagOption{2, s("Caf\u00e9"), s("#FFF")}));
}
