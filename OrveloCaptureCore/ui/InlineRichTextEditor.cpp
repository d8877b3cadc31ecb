#include "ui/InlineRichTextEditor.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RichTextArea.h"
#include "ui/RichTextController.h"
#include "ui/RichTextToolbar.h"
#include "ui/SketchRect.h"

#include <cmath>

#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr qreal outlineWidth = 1.5;

} // namespace

InlineRichTextEditor::InlineRichTextEditor(const QString &title, const QString &initialHTML,
                                           std::function<void(const QString &)> onChange,
                                           std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_controller(new RichTextController(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    m_caption = new QLabel(title, this);
    m_caption->setFont(OrveloType::face(OrveloFace::PoppinsSemiBold, 11));
    m_caption->setContentsMargins(10, 6, 10, 6);
    column->addWidget(m_caption);

    m_toolbar = new RichTextToolbar(*m_controller, this);
    column->addWidget(m_toolbar);
    column->addSpacing(1); // the rule under the toolbar, painted below

    RichTextAreaOptions options;
    options.initialHTML = initialHTML;
    options.autoFocus = true;
    options.onChange = std::move(onChange);
    options.onHeightChange = [this](qreal height) {
        m_height = height;
        m_area->setFixedHeight(int(std::ceil(height)));
    };
    m_area = new RichTextArea(*m_controller, std::move(options), this);
    m_area->setFixedHeight(int(m_height));
    column->addWidget(m_area);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refreshColors();
}

bool InlineRichTextEditor::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshColors();
    return QWidget::event(event);
}

void InlineRichTextEditor::refreshColors()
{
    QPalette p;
    p.setColor(QPalette::WindowText, OV::inkSoft.resolved(this));
    m_caption->setPalette(p);
    update();
}

void InlineRichTextEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(outlineWidth / 2, outlineWidth / 2,
                                                  -outlineWidth / 2, -outlineWidth / 2);
    const QPainterPath outline = SketchRect(8).path(bounds);
    painter.setClipPath(outline);
    painter.fillRect(rect(), OV::surface.resolved(this));
    painter.fillRect(m_caption->geometry(), OV::surface2.resolved(this));
    const QRect toolbar = m_toolbar->geometry();
    painter.fillRect(QRect(toolbar.left(), toolbar.bottom() + 1, toolbar.width(), 1),
                     OV::lineSoft.resolved(this));
    painter.setClipping(false);
    painter.strokePath(outline, QPen(OV::line.resolved(this), outlineWidth));
}
