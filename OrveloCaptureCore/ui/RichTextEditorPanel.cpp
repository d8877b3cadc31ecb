#include "ui/RichTextEditorPanel.h"

#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/RichTextArea.h"
#include "ui/RichTextController.h"
#include "ui/RichTextToolbar.h"
#include "ui/SketchRect.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr qreal outlineWidth = 1.5;
constexpr int textAreaHeight = 200;

} // namespace

RichTextEditorPanel::RichTextEditorPanel(const QString &title, const QString &initialHTML,
                                         std::function<void(const QString &)> onSave,
                                         std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_controller(new RichTextController(this))
{
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(12, 9, 12, 9);
    headerRow->setSpacing(8);
    headerRow->addWidget(new RXIcon(RX::draggable, 14, OV::inkFaint, m_header));
    auto *titleLabel = new QLabel(title, m_header);
    titleLabel->setFont(OrveloType::face(OrveloFace::PoppinsSemiBold, 13));
    headerRow->addWidget(titleLabel, 1);
    m_header->setCursor(Qt::OpenHandCursor);
    m_header->installEventFilter(this);
    column->addWidget(m_header);

    m_toolbar = new RichTextToolbar(*m_controller, this);
    column->addWidget(m_toolbar);
    column->addSpacing(1);

    RichTextAreaOptions options;
    options.initialHTML = initialHTML;
    m_area = new RichTextArea(*m_controller, std::move(options), this);
    m_area->setFixedHeight(textAreaHeight);
    column->addWidget(m_area);
    column->addSpacing(1);

    m_actions = new QWidget(this);
    auto *actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(12, 9, 12, 9);
    actionsRow->setSpacing(8);
    actionsRow->addStretch(1);
    m_cancel =
        new OVButton(QStringLiteral("Cancel"), {OVButtonKind::normal, true, false}, m_actions);
    m_save = new OVButton(QStringLiteral("Save"), {OVButtonKind::primary, true, false}, m_actions);
    actionsRow->addWidget(m_cancel);
    actionsRow->addWidget(m_save);
    column->addWidget(m_actions);

    connect(m_save, &QAbstractButton::clicked, this, [this, onSave = std::move(onSave)] {
        if (onSave)
            onSave(m_controller->currentHTML());
    });
    const auto cancel = [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    };
    connect(m_cancel, &QAbstractButton::clicked, this, cancel);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, cancel);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.28 * 255)));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
    refreshColors();
}

bool RichTextEditorPanel::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshColors();
    return QWidget::event(event);
}

void RichTextEditorPanel::refreshColors()
{
    QPalette p;
    p.setColor(QPalette::WindowText, OV::ink.resolved(this));
    m_header->setPalette(p);
    update();
}

bool RichTextEditorPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_header)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_dragging = false;
        m_pressAt = mouse->globalPosition();
        m_offsetAtPress = m_offset;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressed)
            break;
        const QPointF translation = static_cast<QMouseEvent *>(event)->globalPosition() - m_pressAt;
        if (!m_dragging && std::hypot(translation.x(), translation.y()) < dragThreshold)
            return true;
        m_dragging = true;
        // Each drag continues from where the previous one left the panel.
        const QPointF next = m_offsetAtPress + translation;
        move(pos() + (next - m_offset).toPoint());
        m_offset = next;
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        m_dragging = false;
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void RichTextEditorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(outlineWidth / 2, outlineWidth / 2,
                                                  -outlineWidth / 2, -outlineWidth / 2);
    const QPainterPath outline = SketchRect(10).path(bounds);
    painter.setClipPath(outline);
    painter.fillRect(rect(), OV::surface.resolved(this));
    painter.fillRect(m_header->geometry(), OV::surface2.resolved(this));
    painter.fillRect(m_actions->geometry(), OV::surface2.resolved(this));
    const QColor rule = OV::lineSoft.resolved(this);
    const QRect toolbar = m_toolbar->geometry();
    painter.fillRect(QRect(toolbar.left(), toolbar.bottom() + 1, toolbar.width(), 1), rule);
    painter.fillRect(QRect(toolbar.left(), m_actions->geometry().top() - 1, toolbar.width(), 1),
                     rule);
    painter.setClipping(false);
    painter.strokePath(outline, QPen(OV::line.resolved(this), outlineWidth));
}
