#include "AnnotationToolbarControls.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>

namespace {

QColor faded(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The sky highlight behind and around an active tool.
void paintHighlight(QPainter &p, const QRectF &rect, const QColor &sky)
{
    const QPainterPath path = SketchRect(9).path(rect.adjusted(1, 1, -1, -1));
    p.fillPath(path, faded(sky, 0.16));
    p.setPen(QPen(sky, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void paintStepGlyph(QPainter &p, const QRectF &rect, const QColor &color)
{
    const QRectF box(rect.center() - QPointF(10.5, 10.5), QSizeF(21, 21));
    p.setFont(OrveloType::face(OrveloFace::PoppinsBold, 12));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("1"));
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
}

QString shortcutTooltip(const AnnotationTool &tool)
{
    return tool.label() + QStringLiteral("  [") + QString(tool.shortcutKey()).toUpper() +
           QStringLiteral("]");
}

// A flat clickable area that draws nothing itself; its owner paints it.
class PlainHalf : public QAbstractButton
{
public:
    PlainHalf(QSize size, std::function<void(QPainter &, const QRectF &)> paint, QWidget *parent)
        : QAbstractButton(parent), m_size(size), m_paint(std::move(paint))
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(size);
        clickableCursor(this);
    }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        m_paint(p, QRectF(rect()));
    }

private:
    QSize m_size;
    std::function<void(QPainter &, const QRectF &)> m_paint;
};

} // namespace

RX glyphForTool(AnnotationTool::Kind kind)
{
    // The two enumerations list the tools in the same order.
    return RX::forTool(AnnotationToolKind(int(kind)));
}

AnnotationToolButton::AnnotationToolButton(AnnotationTool tool, QWidget *parent)
    : QAbstractButton(parent), m_tool(std::move(tool))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(38, 38);
    setObjectName(QStringLiteral("tool-") + m_tool.label());
    clickableCursor(this);
    refreshTooltip();
}

void AnnotationToolButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void AnnotationToolButton::setToolDisabled(bool disabled)
{
    m_disabled = disabled;
    setEnabled(!disabled);
    refreshTooltip();
    update();
}

void AnnotationToolButton::refreshTooltip()
{
    setToolTip(m_disabled ? m_tool.label() + QStringLiteral(" — numbers come from steps here")
                          : shortcutTooltip(m_tool));
}

void AnnotationToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor sky = OV::sky.resolved(this);
    const bool highlighted = m_active && !m_disabled;
    if (highlighted)
        paintHighlight(p, QRectF(rect()), sky);
    const QColor foreground = m_disabled ? faded(OV::inkFaint.resolved(this), 0.45)
                              : m_active ? sky
                                         : OV::ink.resolved(this);
    if (m_tool.kind() == AnnotationTool::Kind::NumberedStep)
        paintStepGlyph(p, QRectF(rect()), foreground);
    else
        RXIcon::paintGlyph(p, QRectF(rect()), glyphForTool(m_tool.kind()).rawValue(), 17,
                           foreground);
}

SplitToolButton::SplitToolButton(AnnotationTool primary, AnnotationTool secondary, QWidget *parent)
    : QWidget(parent), m_primary(std::move(primary)), m_secondary(std::move(secondary)),
      m_selected(AnnotationTool::select())
{
    setObjectName(QStringLiteral("split-") + m_primary.label());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_main = new PlainHalf(
        QSize(32, 38),
        [this](QPainter &p, const QRectF &r) {
            RXIcon::paintGlyph(p, r, glyphForTool(activeTool().kind()).rawValue(), 17,
                               OV::ink.resolved(this));
        },
        this);
    m_chevron = new PlainHalf(
        QSize(16, 38),
        [this](QPainter &p, const QRectF &r) {
            RXIcon::paintGlyph(p, r, RX(RX::arrowDownS).rawValue(), 11,
                               isActive() ? OV::sky.resolved(this) : OV::inkFaint.resolved(this));
        },
        this);
    layout->addWidget(m_main);
    layout->addWidget(m_chevron);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("styles-") + m_primary.label());
    for (const AnnotationTool &tool : {m_primary, m_secondary}) {
        QAction *row = m_menu->addAction(tool.label());
        connect(row, &QAction::triggered, this, [this, tool] { Q_EMIT toolChosen(tool); });
    }
    connect(m_main, &QAbstractButton::clicked, this, [this] { Q_EMIT toolChosen(activeTool()); });
    connect(m_chevron, &QAbstractButton::clicked, this, [this] {
        if (m_menu->isVisible())
            m_menu->hide();
        else
            m_menu->popup(m_chevron->mapToGlobal(QPoint(0, m_chevron->height())));
    });
    clickableCursor(this);
    refresh();
}

bool SplitToolButton::isActive() const
{
    return m_selected == m_primary || m_selected == m_secondary;
}

AnnotationTool SplitToolButton::activeTool() const
{
    return m_selected == m_secondary ? m_secondary : m_primary;
}

void SplitToolButton::setSelectedTool(const AnnotationTool &tool)
{
    m_selected = tool;
    refresh();
}

void SplitToolButton::refresh()
{
    const AnnotationTool shown = activeTool();
    setToolTip(shortcutTooltip(shown) + QStringLiteral(" — click for styles"));
    update();
    m_main->update();
    m_chevron->update();
}

void SplitToolButton::paintEvent(QPaintEvent *)
{
    if (!isActive())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHighlight(p, QRectF(rect()), OV::sky.resolved(this));
}

ToolbarIconButton::ToolbarIconButton(RX icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(34, 38);
    setToolTip(tooltip);
    clickableCursor(this);
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor color =
        isEnabled() ? OV::ink.resolved(this) : faded(OV::inkFaint.resolved(this), 0.4);
    RXIcon::paintGlyph(p, QRectF(rect()), m_icon.rawValue(), 17, color);
}

ToolbarDivider::ToolbarDivider(QWidget *parent) : QWidget(parent)
{
    setFixedSize(12, 28);
}

void ToolbarDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(OV::lineSoft.resolved(this), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({2, 2}); // 3 points on, 3 off, in pen widths
    p.setPen(pen);
    const qreal x = width() / 2.0;
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
}

ColorSwatchButton::ColorSwatchButton(QColor color, int diameter, QWidget *parent)
    : QAbstractButton(parent), m_color(color), m_diameter(diameter)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(diameter + 4, diameter + 4);
    clickableCursor(this);
}

void ColorSwatchButton::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

void ColorSwatchButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF swatch(2, 2, m_diameter, m_diameter);
    const QColor sky = OV::sky.resolved(this);
    if (m_chosen) {
        p.setPen(QPen(faded(sky, 0.35), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(swatch.adjusted(-1, -1, 1, 1));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(swatch);
    p.setPen(QPen(m_chosen ? sky : OV::lineSoft.resolved(this), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(swatch.adjusted(1, 1, -1, -1));
}

ToolbarSlider::ToolbarSlider(const QString &glyph, qreal minimum, qreal maximum, qreal step,
                             const QString &suffix, int sliderWidth, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_step(step), m_suffix(suffix),
      m_slider(new QSlider(Qt::Horizontal, this)), m_label(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto *lead = new QLabel(glyph, this);
    lead->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 13));
    layout->addWidget(lead);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setFixedWidth(sliderWidth);
    layout->addWidget(m_slider);
    m_label->setFont(OrveloType::face(OrveloFace::CutiveMono, 11));
    m_label->setFixedWidth(34);
    layout->addWidget(m_label);
    setRange(minimum, maximum);
    connect(m_slider, &QSlider::valueChanged, this, [this](int index) {
        m_value = m_minimum + index * m_step;
        showValue();
        Q_EMIT valueEdited(m_value);
    });
}

void ToolbarSlider::setRange(qreal minimum, qreal maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(0, int(std::round((maximum - minimum) / m_step)));
    m_slider->setValue(
        int(std::round((std::clamp(m_value, m_minimum, m_maximum) - m_minimum) / m_step)));
}

void ToolbarSlider::setValue(qreal value)
{
    m_value = value;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(
        int(std::round((std::clamp(value, m_minimum, m_maximum) - m_minimum) / m_step)));
    showValue();
}

QString ToolbarSlider::labelText() const
{
    return m_label->text();
}

void ToolbarSlider::showValue()
{
    m_label->setText(QString::number(qint64(m_value)) + m_suffix);
}
