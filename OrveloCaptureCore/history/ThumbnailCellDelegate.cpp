#include "history/ThumbnailCellDelegate.h"

#include "history/CaptureHistoryModel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QFont captionFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

ThumbnailCellDelegate::ThumbnailCellDelegate(CaptureHistoryModel &model,
                                             std::function<bool(const QString &)> isSelected, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_isSelected(std::move(isSelected))
{
}

int ThumbnailCellDelegate::cellHeight() const
{
    const QFontMetricsF caption(captionFont());
    return padding + thumbnailHeight + padding + int(std::ceil(caption.height())) + padding;
}

QSize ThumbnailCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {m_cellWidth + gap, cellHeight() + gap};
}

void ThumbnailCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const bool selected = m_isSelected && m_isSelected(index.data(CaptureHistoryModel::FilePathRole).toString());
    // The grid cell holds the gap around the cell itself.
    const QRectF cell = QRectF(option.rect).adjusted(gap / 2.0, gap / 2.0, -gap / 2.0, -gap / 2.0);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath background;
    background.addRoundedRect(cell, 8, 8);
    QColor accent = palette.color(QPalette::Highlight);
    if (selected) {
        QColor tint = accent;
        tint.setAlphaF(0.15);
        painter->fillPath(background, tint);
        painter->strokePath(background, QPen(accent, 1.5));
    } else {
        painter->fillPath(background, palette.color(QPalette::Base));
    }

    const QRectF frame(cell.left() + padding, cell.top() + padding, cell.width() - 2 * padding, thumbnailHeight);
    const QImage thumbnail = m_model.thumbnail(index.row());
    if (thumbnail.isNull()) {
        QColor faint = palette.color(QPalette::PlaceholderText);
        faint.setAlphaF(0.3);
        QPainterPath placeholder;
        placeholder.addRoundedRect(frame, 4, 4);
        painter->fillPath(placeholder, faint);
    } else {
        // Fitted, aspect kept, centred in the frame and clipped to its corners.
        const QSizeF fitted = QSizeF(thumbnail.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        QPainterPath clip;
        clip.addRoundedRect(target, 4, 4);
        painter->setClipPath(clip);
        painter->drawImage(target, thumbnail);
        painter->setClipping(false);
    }

    const QFont caption = captionFont();
    painter->setFont(caption);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    const QRectF text(cell.left() + padding, frame.bottom() + padding, cell.width() - 2 * padding,
                      QFontMetricsF(caption).height());
    painter->drawText(text, Qt::AlignCenter,
                      QFontMetricsF(caption).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        text.width()));
    painter->restore();
}
