#include "ui/OVSegmented.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/SketchRect.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr qreal verticalPadding = 5;
// Room beside each label at the natural size; extra width is shared out equally.
constexpr qreal labelMargin = 10;

} // namespace

OVSegmented::OVSegmented(QList<Option> options, QVariant selection, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection))
{
    setFont(OrveloType::face(OrveloFace::PoppinsRegular, 14));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    clickableCursor(this);
}

void OVSegmented::setOptions(QList<Option> options)
{
    m_options = std::move(options);
    updateGeometry();
    update();
}

void OVSegmented::setSelection(const QVariant &value)
{
    m_selection = value;
    update();
}

bool OVSegmented::isSegmentSelected(int index) const
{
    return index >= 0 && index < m_options.size() && m_selection.isValid() &&
           m_options.at(index).first == m_selection;
}

QRectF OVSegmented::segmentRect(int index) const
{
    const int n = int(m_options.size());
    if (index < 0 || index >= n)
        return {};
    const qreal segment = (width() - (n - 1) * dividerWidth) / n;
    return {index * (segment + dividerWidth), 0, segment, qreal(height())};
}

QList<QRectF> OVSegmented::dividerRects() const
{
    QList<QRectF> dividers;
    for (int i = 0; i + 1 < m_options.size(); ++i) {
        const QRectF segment = segmentRect(i);
        dividers.append(QRectF(segment.right(), 0, dividerWidth, height()));
    }
    return dividers;
}

QSize OVSegmented::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const Option &option : m_options)
        widest = std::max(widest, metrics.horizontalAdvance(option.second));
    const int n = int(m_options.size());
    const qreal width = n == 0 ? 0 : n * (widest + 2 * labelMargin) + (n - 1) * dividerWidth;
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height() + 2 * verticalPadding)));
}

bool OVSegmented::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void OVSegmented::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = SketchRect(8).path(rect());
    // Everything is clipped to the outline, so the first and last highlights follow the
    // rounded corners and only the inner 1 pt of the 2 pt border shows.
    painter.setClipPath(outline);
    painter.setFont(font());
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool selected = isSegmentSelected(i);
        if (selected)
            painter.fillRect(segment, OV::accent.resolved(this));
        painter.setPen((selected ? OV::onAccent : OV::ink).resolved(this));
        painter.drawText(segment, Qt::AlignCenter, m_options.at(i).second);
    }
    for (const QRectF &divider : dividerRects())
        painter.fillRect(divider, OV::line.resolved(this));
    QPen pen(OV::line.resolved(this), 2);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
}

int OVSegmented::segmentAt(const QPointF &point) const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(point))
            return i;
    }
    return -1;
}

void OVSegmented::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = segmentAt(event->position());
}

void OVSegmented::mouseReleaseEvent(QMouseEvent *event)
{
    const int released = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
    const int pressed = std::exchange(m_pressed, -1);
    if (released < 0 || released != pressed)
        return QWidget::mouseReleaseEvent(event);
    m_selection = m_options.at(released).first;
    update();
    Q_EMIT selectionChanged(m_selection);
}
