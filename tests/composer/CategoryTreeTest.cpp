#include "composer/CategoryTree.h"

#include "ui/OV.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A top level, its child, a grandchild and a category whose parent is not in the list.
const QList<TourCategory> categories = {
    {1, u"Accounting"_s, std::nullopt},
    {2, u"Billing"_s, 1},
    {3, u"Bank runs"_s, 2},
    {4, u"Drafts"_s, 99},
    {5, u"Sales"_s, std::nullopt},
};

// One line per row: "  " before a sub-category, the chevron's state after a name.
std::string describe(const QList<CategoryTreeRow> &rows)
{
    QStringList lines;
    for (const CategoryTreeRow &row : rows) {
        QString line = (row.indented ? u"  "_s : QString()) + row.name;
        if (row.chevron)
            line += *row.chevron ? u" (open)"_s : u" (closed)"_s;
        lines.append(line);
    }
    return lines.join(u" | "_s).toStdString();
}

} // namespace

TEST(CategoryTreeTest, TwoLevelsFilteredBySearchAndOpenedByChevronOrSearch)
{
    struct Case
    {
        const char *name;
        QString query;
        QSet<qint64> expanded;
        const char *rows;
    };
    const Case cases[] = {
        {"nothing opened", u""_s, {}, "Uncategorized | Accounting (closed) | Sales"},
        {"opened: its child, without a chevron of its own",
         u""_s,
         {1},
         "Uncategorized | Accounting (open) |   Billing | Sales"},
        {"a child's name opens its parent with only the matches",
         u"b"_s,
         {},
         "Uncategorized | Accounting (open) |   Billing"},
        {"a parent's name lists all its children",
         u"ACC"_s,
         {},
         "Uncategorized | Accounting (open) |   Billing"},
        {"a search overrides the chevrons", u"sal"_s, {1}, "Uncategorized | Sales"},
        {"spaces and tabs only are no search",
         u"  \t "_s,
         {1},
         "Uncategorized | Accounting (open) |   Billing | Sales"},
        {"spaces around a word are trimmed",
         u" bill "_s,
         {},
         "Uncategorized | Accounting (open) |   Billing"},
        {"no match leaves Uncategorized", u"zzz"_s, {}, "Uncategorized"},
        {"a third level is never searched", u"bank"_s, {}, "Uncategorized"},
        {"nor an orphan", u"draft"_s, {}, "Uncategorized"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(categoryTreeRows(categories, c.query, c.expanded)), c.rows);
    }

    // Each row carries its category's id; Uncategorized none.
    const QList<CategoryTreeRow> rows = categoryTreeRows(categories, QString(), {1});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].id, std::nullopt);
    EXPECT_EQ(rows[2].id, 2);
}

TEST(CategoryTreeTest, RootsWithTheSameNameAreBothListed)
{
    const QList<TourCategory> twins = {
        {1, u"Ops"_s, std::nullopt},
        {2, u"Ops"_s, std::nullopt},
        {3, u"Night"_s, 2},
    };
    EXPECT_EQ(describe(categoryTreeRows(twins, u"ops"_s, {})),
              "Uncategorized | Ops | Ops (open) |   Night");
}

TEST(CategoryTreeTest, TheTriggerReadsTheChosenNameOrUncategorized)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> id;
        QString text;
        OVDynamicColor color;
    };
    const Case cases[] = {
        {"none chosen", std::nullopt, u"Uncategorized"_s, OV::inkFaint},
        {"a sub-category: its own name, no path", 2, u"Billing"_s, OV::ink},
        {"a third level the list cannot show", 3, u"Bank runs"_s, OV::ink},
        {"an id missing from the list", 42, u"Uncategorized"_s, OV::ink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CategoryPathLabel label = categoryPathLabel(categories, c.id);
        EXPECT_EQ(label.text.toStdString(), c.text.toStdString());
        EXPECT_EQ(label.color, c.color);
    }
}
