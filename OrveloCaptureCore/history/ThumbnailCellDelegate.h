#pragma once

#include <QStyledItemDelegate>

#include <functional>

class CaptureHistoryModel;

// One cell of the history window's grid: the thumbnail fitted into a 100-point-high
// frame with rounded corners (a faint rectangle until it has loaded), the capture's
// time of day under it, on a rounded background that turns accent-tinted and outlined
// for the selected entry. Cells are `cellWidth` wide; the grid adds 10 points between.
class ThumbnailCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int thumbnailHeight = 100;
    static constexpr int padding = 4;
    static constexpr int gap = 10;

    // `isSelected` tells whether the entry of a document is the selected one.
    ThumbnailCellDelegate(CaptureHistoryModel &model, std::function<bool(const QString &filePath)> isSelected,
                          QObject *parent = nullptr);

    void setCellWidth(int width) { m_cellWidth = width; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CaptureHistoryModel &m_model;
    std::function<bool(const QString &)> m_isSelected;
    int m_cellWidth = 160;
};
