#pragma once

#include "drawings/data/DrawingListing.h"
#include "drawings/data/DrawingRecords.h"
#include "drawings/data/OfflineManifest.h"
#include "ui/OVDynamicColor.h"

#include <optional>

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

// One coloured capsule at the right of a sheet row.
struct SheetBadge
{
    QString text;
    OVDynamicColor color;
    friend bool operator==(const SheetBadge &, const SheetBadge &) = default;
};

// One line of the drawings list: a discipline's header or one sheet with the kept
// copies that decide its badges.
struct SheetListRow
{
    enum class Kind { header, sheet };
    Kind kind = Kind::sheet;
    QString discipline;  // header
    int count = 0;       // header: sheets in the group
    DrawingSheet sheet;  // sheet
    std::optional<OfflineSheetEntry> offline;   // a kept copy of this very revision
    std::optional<OfflineSheetEntry> outdated;  // a kept copy of another revision

    bool isHeader() const { return kind == Kind::header; }
    // "Structural (4)".
    QString headerText() const;
    // "Superseded", then "Offline" or the outdated-copy badge, then the revision.
    QList<SheetBadge> badges() const;
    friend bool operator==(const SheetListRow &, const SheetListRow &) = default;
};

// The grouped sheets as one flat list of headers and rows, for a list view whose
// delegate paints them: thousands of sheets stay cheap to scroll.
class DrawingSheetListModel : public QAbstractListModel
{
public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, BadgesRole };

    using QAbstractListModel::QAbstractListModel;

    // The rows for `groups`, each sheet with the kept copies found for its revision id.
    static QList<SheetListRow> rowsFor(const QList<DrawingGroup> &groups,
                                       const QHash<qint64, OfflineSheetEntry> &offline,
                                       const QHash<qint64, OfflineSheetEntry> &outdated);
    // Replaces the rows; the same rows again leave the view (and its scrolling) alone.
    void setRows(QList<SheetListRow> rows);
    const QList<SheetListRow> &rows() const { return m_rows; }
    const SheetListRow *rowAt(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SheetListRow> m_rows;
};
