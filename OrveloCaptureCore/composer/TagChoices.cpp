#include "composer/TagChoices.h"

#include "ui/ColorHex.h"
#include "ui/OV.h"

#include <algorithm>

OVDynamicColor tagColor(const QString &hex)
{
    if (const auto color = colorFromHex(hex))
        return OVDynamicColor(*color);
    return OV::sky;
}

QList<TourTagOption> selectedTags(const QList<qint64> &tagIds, const QList<TourTagOption> &catalog)
{
    QList<TourTagOption> selected;
    for (qint64 id : tagIds) {
        const auto found = std::find_if(catalog.cbegin(), catalog.cend(),
                                        [id](const TourTagOption &tag) { return tag.id == id; });
        if (found != catalog.cend())
            selected.append(*found);
    }
    return selected;
}

TagPickerContent tagPickerContent(const QList<qint64> &tagIds, const QList<TourTagOption> &catalog,
                                  const QString &query)
{
    TagPickerContent content;
    // The list filters by the text as typed, spaces included; whether the name is new
    // is judged on the trimmed text, so " Urgent " finds "urgent" taken but lists nothing.
    for (const TourTagOption &tag : catalog) {
        if (tagIds.contains(tag.id))
            continue;
        if (query.isEmpty() || tag.name.contains(query, Qt::CaseInsensitive))
            content.tags.append(tag);
    }
    const QString name = query.trimmed();
    const bool taken = std::any_of(catalog.cbegin(), catalog.cend(), [&name](const auto &tag) {
        return QString::compare(tag.name, name, Qt::CaseInsensitive) == 0;
    });
    if (!name.isEmpty() && !taken)
        content.createName = name;
    if (content.tags.isEmpty() && !content.createName) {
        content.note = catalog.isEmpty() ? QStringLiteral("No tags yet — type to create one.")
                                         : QStringLiteral("All tags added");
    }
    return content;
}
