#include "composer/CategoryTree.h"

#include "ui/OV.h"

namespace {

const QString uncategorized = QStringLiteral("Uncategorized");

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QString categorySearchKey(const QString &query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isSpaceOrTab(query[start]))
        ++start;
    while (end > start && isSpaceOrTab(query[end - 1]))
        --end;
    return query.mid(start, end - start).toLower();
}

QList<CategoryTreeRow> categoryTreeRows(const QList<TourCategory> &categories, const QString &query,
                                        const QSet<qint64> &expanded)
{
    const QString key = categorySearchKey(query);
    const auto matches = [&key](const QString &name) {
        return key.isEmpty() || name.toLower().contains(key);
    };
    const auto childrenOf = [&categories](qint64 id) {
        QList<TourCategory> children;
        for (const TourCategory &category : categories) {
            if (category.parentId == id)
                children.append(category);
        }
        return children;
    };

    QList<CategoryTreeRow> rows = {{std::nullopt, uncategorized, false, std::nullopt}};
    for (const TourCategory &root : categories) {
        if (root.parentId)
            continue;
        const QList<TourCategory> children = childrenOf(root.id);
        QList<TourCategory> visible;
        if (key.isEmpty() || matches(root.name)) {
            visible = children;
        } else {
            for (const TourCategory &child : children) {
                if (matches(child.name))
                    visible.append(child);
            }
            if (visible.isEmpty())
                continue;
        }
        const bool open = key.isEmpty() ? expanded.contains(root.id) : !visible.isEmpty();
        rows.append({root.id, root.name, false,
                     children.isEmpty() ? std::nullopt : std::optional<bool>(open)});
        if (!open)
            continue;
        for (const TourCategory &child : visible)
            rows.append({child.id, child.name, true, std::nullopt});
    }
    return rows;
}

CategoryPathLabel categoryPathLabel(const QList<TourCategory> &categories,
                                    std::optional<qint64> categoryId)
{
    if (!categoryId)
        return {uncategorized, OV::inkFaint};
    for (const TourCategory &category : categories) {
        if (category.id == *categoryId)
            return {category.name, OV::ink};
    }
    return {uncategorized, OV::ink};
}
