#include "ui/OVTextField.h"

#include "ui/Appearance.h"
#include "ui/FocusableTextField.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/SketchOutline.h"
#include "ui/SketchRect.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

OVTextField::OVTextField(const QString &text, const QString &placeholder, bool wraps,
                         std::function<void()> onSubmit, QWidget *parent)
    : QWidget(parent), m_submits(bool(onSubmit))
{
    FocusableTextFieldOptions options;
    options.placeholder = placeholder;
    options.bordered = false;
    options.onSubmit = std::move(onSubmit);
    options.font = OrveloType::system(13);
    options.wraps = wraps;
    m_field = new FocusableTextField(text, std::move(options), this);
    m_field->setMinimumHeight(minimumFieldHeight);
    // A held Return repeats key presses; a submit runs once for the press.
    m_field->control()->installEventFilter(this);
    connect(m_field, &FocusableTextField::textEdited, this, &OVTextField::textEdited);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding,
                               verticalPadding);
    layout->addWidget(m_field);
    setFocusProxy(m_field);
    QSizePolicy policy(QSizePolicy::Expanding, m_field->sizePolicy().verticalPolicy());
    policy.setHeightForWidth(m_field->sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);

    m_outline = new SketchOutline(radius, outlineWidth, OV::lineSoft, this);
}

QString OVTextField::text() const
{
    return m_field->text();
}

void OVTextField::setText(const QString &text)
{
    m_field->setText(text);
}

bool OVTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (m_submits && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isReturn(key) && key->isAutoRepeat())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool OVTextField::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void OVTextField::resizeEvent(QResizeEvent *event)
{
    m_outline->setGeometry(rect());
    m_outline->raise();
    setMask(SketchOutline::clipRegion(size(), radius));
    QWidget::resizeEvent(event);
}

void OVTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(SketchRect(radius).path(QRectF(rect())), OV::surface.resolved(this));
}
