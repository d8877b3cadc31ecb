#pragma once

#include "api/TourCatalogRecords.h"
#include "ui/OVDynamicColor.h"

#include <optional>

#include <QList>
#include <QString>

// The colour a tag is drawn in: its stored hex colour, or the sky token when that does
// not parse (empty, a colour name, not six digits).
OVDynamicColor tagColor(const QString &hex);

// The catalogue entry of each selected id, in the order of the ids. An id the catalogue
// does not know (yet) gives nothing.
QList<TourTagOption> selectedTags(const QList<qint64> &tagIds, const QList<TourTagOption> &catalog);

// What the tags editor's popup offers for a search text.
struct TagPickerContent
{
    // The name of the tag the user may create (the trimmed search text), when no tag of
    // the catalogue, selected or not, has that name already.
    std::optional<QString> createName;
    // The unselected tags whose names contain the search text as typed, in catalogue order.
    QList<TourTagOption> tags;
    // Shown when there is neither a tag to add nor one to create; empty otherwise.
    QString note;
};

TagPickerContent tagPickerContent(const QList<qint64> &tagIds, const QList<TourTagOption> &catalog,
                                  const QString &query);
