#pragma once

#include "drawings/data/DrawingRecords.h"

#include <QList>
#include <QString>

class QLocale;

// The discipline a document number names by its leading letters: "A-101" and "AE101"
// are "Architectural", "FP-2" is "Fire Protection"; three or more letters ("ARCH-01")
// and unknown designators ("KX-1") name themselves; no letters give "Other".
namespace DrawingDiscipline {
QString infer(const QString &documentNumber);
} // namespace DrawingDiscipline

// The sheets of one discipline, in display order.
struct DrawingGroup
{
    QString discipline;
    QList<DrawingSheet> sheets;

    const QString &id() const { return discipline; }
    friend bool operator==(const DrawingGroup &, const DrawingGroup &) = default;
};

namespace DrawingListing {

// The sheets matching every word of `query` (in document number, title or sheet
// number, ignoring case and diacritics), grouped by the server's discipline or the
// inferred one. Groups and sheets are in the order a file browser sorts names (digits
// by value), "Other" last. Cheap enough to run on every keystroke.
QList<DrawingGroup> grouped(const QList<DrawingSheet> &sheets, const QString &query);
// The same, ordered by `locale`'s collation; the form above uses the system's locale, as
// the desktop's file browser does.
QList<DrawingGroup> grouped(const QList<DrawingSheet> &sheets, const QString &query,
                            const QLocale &locale);

} // namespace DrawingListing
