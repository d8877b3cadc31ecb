#include "drawings/viewer/DrawingSheetList.h"

#include "ui/OV.h"

#include <QStringList>

QString SheetListRow::headerText() const
{
    return QStringLiteral("%1 (%2)").arg(discipline, QString::number(count));
}

QList<SheetBadge> SheetListRow::badges() const
{
    QList<SheetBadge> result;
    if (sheet.superseded.value_or(false))
        result.append({QStringLiteral("Superseded"), OV::red});
    if (offline)
        result.append({QStringLiteral("Offline"), OV::green});
    else if (outdated)
        result.append({QStringLiteral("Offline copy rev %1 is superseded").arg(outdated->revision),
                       OV::amber});
    result.append({QStringLiteral("Rev %1").arg(sheet.revision), OV::navy});
    return result;
}

QList<SheetListRow> DrawingSheetListModel::rowsFor(const QList<DrawingGroup> &groups,
                                                   const QHash<qint64, OfflineSheetEntry> &offline,
                                                   const QHash<qint64, OfflineSheetEntry> &outdated)
{
    QList<SheetListRow> rows;
    for (const DrawingGroup &group : groups) {
        SheetListRow header;
        header.kind = SheetListRow::Kind::header;
        header.discipline = group.discipline;
        header.count = int(group.sheets.size());
        rows.append(header);
        for (const DrawingSheet &sheet : group.sheets) {
            SheetListRow row;
            row.sheet = sheet;
            if (const auto found = offline.constFind(sheet.sheetRevisionId); found != offline.cend())
                row.offline = *found;
            if (const auto found = outdated.constFind(sheet.sheetRevisionId);
                found != outdated.cend())
                row.outdated = *found;
            rows.append(std::move(row));
        }
    }
    return rows;
}

void DrawingSheetListModel::setRows(QList<SheetListRow> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const SheetListRow *DrawingSheetListModel::rowAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_rows.size())
        return nullptr;
    return &m_rows[index.row()];
}

int DrawingSheetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DrawingSheetListModel::data(const QModelIndex &index, int role) const
{
    const SheetListRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case KindRole:
        return int(row->kind);
    case Qt::DisplayRole:
        return row->isHeader() ? row->headerText() : row->sheet.displayNumber();
    case TitleRole:
        return row->isHeader() ? QString() : row->sheet.title;
    case Qt::ToolTipRole:
        // The whole title, which the row may have cut short.
        return row->isHeader() ? QVariant() : QVariant(row->sheet.title);
    case BadgesRole: {
        QStringList texts;
        if (!row->isHeader()) {
            for (const SheetBadge &badge : row->badges())
                texts.append(badge.text);
        }
        return texts;
    }
    case Qt::AccessibleTextRole: {
        // One element for the whole row, read as its parts.
        if (row->isHeader())
            return row->headerText();
        QStringList parts{row->sheet.displayNumber(), row->sheet.title};
        for (const SheetBadge &badge : row->badges())
            parts.append(badge.text);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

Qt::ItemFlags DrawingSheetListModel::flags(const QModelIndex &index) const
{
    const SheetListRow *row = rowAt(index);
    if (!row || row->isHeader())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}
