#pragma once

#include "api/TourCatalogRecords.h"
#include "ui/OVDynamicColor.h"

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

// One line of the category picker's list.
struct CategoryTreeRow
{
    // None for "Uncategorized".
    std::optional<qint64> id;
    QString name;
    // A sub-category, under its top-level category.
    bool indented = false;
    // None: no chevron (a sub-category, or a top-level category without children);
    // otherwise whether the category's sub-list is open.
    std::optional<bool> chevron;

    bool operator==(const CategoryTreeRow &) const = default;
};

// The search key of a query: spaces and tabs trimmed at both ends, lower-cased. Empty
// means no search.
QString categorySearchKey(const QString &query);

// The rows the picker lists: "Uncategorized" always, then the top-level categories and,
// under each open one, its direct sub-categories, all in list order. Only two levels
// exist: a deeper category, or one whose parent is not in the list, is never listed.
// While a search is active a top-level category is listed when it or one of its
// sub-categories matches, and it is open exactly when it shows a sub-category; without
// a search, `expanded` says which are open.
QList<CategoryTreeRow> categoryTreeRows(const QList<TourCategory> &categories, const QString &query,
                                        const QSet<qint64> &expanded);

// What the picker's trigger reads: the chosen category's own name in ink; "Uncategorized"
// faint when none is chosen, in ink when the chosen id is not in the list.
struct CategoryPathLabel
{
    QString text;
    OVDynamicColor color;
};

CategoryPathLabel categoryPathLabel(const QList<TourCategory> &categories,
                                    std::optional<qint64> categoryId);
