#include "history/GalleryCardParts.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace GalleryCardParts {

TextLine::TextLine(const QString &text, const QFont &font, OVDynamicColor color, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color)
{
    setAccessibleName(text);
}

int TextLine::lineHeight() const
{
    return int(std::ceil(QFontMetricsF(m_font).height()));
}

bool TextLine::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void TextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_color.resolved(this));
    const QFontMetricsF metrics(m_font);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_text, Qt::ElideRight, width()));
}

Tag::Tag(const QString &text, Look look, QWidget *parent)
    : QWidget(parent), m_text(text), m_look(std::move(look))
{
    setAccessibleName(text);
    const QFontMetricsF metrics(m_look.font);
    setFixedSize(int(std::ceil(metrics.horizontalAdvance(text) + 2 * m_look.horizontalPadding)),
                 int(std::ceil(metrics.height() + 2 * m_look.verticalPadding)));
}

bool Tag::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void Tag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = SketchRect(4).path(box);
    painter.fillPath(shape, m_look.fill.resolved(this));
    if (m_look.stroke)
        painter.strokePath(shape, QPen(m_look.stroke->resolved(this), 1.5));
    painter.setFont(m_look.font);
    painter.setPen(m_look.ink.resolved(this));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

FlagBadge::FlagBadge(const QString &glyph, OVDynamicColor tint, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_tint(tint), m_font(OrveloType::system(11))
{
    setAccessibleName(glyph);
    const QFontMetricsF metrics(m_font);
    const int width = std::max(19, int(std::ceil(metrics.horizontalAdvance(glyph) + 6)));
    // Room below for the shadow.
    setFixedSize(width, 19 + 2);
}

void FlagBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(0, 0, width(), 19);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 64));
    painter.drawRoundedRect(capsule.translated(0, 1).adjusted(0, 0, 0, 0.5), 9.5, 9.5);
    painter.setBrush(m_tint.resolved(this));
    painter.drawRoundedRect(capsule, 9.5, 9.5);
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    painter.drawText(capsule, Qt::AlignCenter, m_glyph);
}

void paintChip(QPainter &painter, const QRectF &box, RX icon, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = box.adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = SketchRect(6).path(inner);
    painter.fillPath(shape, OV::surface.resolved(appearance));
    painter.strokePath(shape, QPen(OV::lineSoft.resolved(appearance), 1.5));
    RXIcon::paintGlyph(painter, box, icon.rawValue(), 13, OV::inkSoft.resolved(appearance));
    painter.restore();
}

Chip::Chip(RX icon, const QString &tooltip, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(chipSize, chipSize);
    setFocusPolicy(Qt::NoFocus);
    clickableCursor(this);
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    paintChip(painter, rect(), m_icon, appearanceOf(this));
}

Frame::Frame(std::function<QColor()> color, QWidget *card)
    : QWidget(card), m_color(std::move(color))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Frame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2-point line of which the card's clip keeps the inner half.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.strokePath(SketchRect(cornerRadius).path(box), QPen(m_color(), 2));
}

DragHandle::DragHandle(const QString &tooltip, std::function<void()> startDrag, QWidget *parent)
    : QWidget(parent), m_startDrag(std::move(startDrag))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(chipSize, chipSize);
    setHoverCursor(this, Qt::OpenHandCursor);
}

void DragHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintChip(painter, rect(), RX::dragMove, appearanceOf(this));
}

void DragHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
    event->accept();
}

void DragHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() <
        QApplication::startDragDistance())
        return;
    m_pressAt.reset();
    if (m_startDrag)
        m_startDrag();
}

void DragHandle::mouseReleaseEvent(QMouseEvent *event)
{
    // A press on the handle that does not become a drag does nothing.
    m_pressAt.reset();
    event->accept();
}

void ClickRules::press(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressAt = event->position().toPoint();
    event->accept();
}

void ClickRules::move(QMouseEvent *event)
{
    // A press that wanders off is not a click.
    if (m_pressed && (event->position().toPoint() - m_pressAt).manhattanLength() >=
                         QApplication::startDragDistance())
        m_pressed = false;
}

bool ClickRules::release(QMouseEvent *event, const QSize &size)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       QRect(QPoint(), size).contains(event->position().toPoint());
    m_pressed = false;
    // The second click of a double click is not another single click.
    if (m_ignoreNextRelease) {
        m_ignoreNextRelease = false;
        return false;
    }
    return click;
}

void ClickRules::doubleClick(QMouseEvent *event)
{
    m_pressed = false;
    m_ignoreNextRelease = true;
    event->accept();
}

int captionHeight(const TextLine *title, const TextLine *time)
{
    return textTop + title->lineHeight() + textSpacing + time->lineHeight() + textBottom;
}

void placeCaption(TextLine *title, TextLine *time, int cardWidth, int areaHeight)
{
    const int textWidth = std::max(0, cardWidth - 2 * textLeft);
    int y = areaHeight + textTop;
    title->setGeometry(textLeft, y, textWidth, title->lineHeight());
    y += title->lineHeight() + textSpacing;
    time->setGeometry(textLeft, y, textWidth, time->lineHeight());
}

void paintCardBackground(QPainter &painter, const QWidget *card, int areaHeight)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = SketchRect(cornerRadius).path(QRectF(card->rect()));
    painter.fillPath(shape, OV::surface.resolved(card));
    painter.setClipPath(shape);
    painter.fillRect(QRect(0, 0, card->width(), areaHeight), OV::surface3.resolved(card));
    painter.fillRect(QRectF(0, areaHeight - areaRuleHeight, card->width(), areaRuleHeight),
                     OV::lineSoft.resolved(card));
}

QImage dragPreview(const QString &thumbnailPath)
{
    const QImage thumbnail = QImageReader(thumbnailPath).read();
    QImage preview(thumbnail.isNull() ? QSize(chipSize, chipSize) : previewSize,
                   QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (thumbnail.isNull()) {
        paintChip(painter, preview.rect(), RX::dragMove, applicationAppearance());
        return preview;
    }
    const QRectF area(QPointF(0, 0), previewSize);
    painter.setClipPath(SketchRect(8).path(area));
    const QSizeF filled =
        QSizeF(thumbnail.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(
        QRectF(QPointF((area.width() - filled.width()) / 2, (area.height() - filled.height()) / 2),
               filled),
        thumbnail);
    return preview;
}

void runDrag(QObject *source, QMimeData *data, const QImage &preview)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(preview));
    drag->setHotSpot(QPoint(preview.width() / 2, preview.height() / 2));
    drag->exec(Qt::CopyAction);
}

} // namespace GalleryCardParts
