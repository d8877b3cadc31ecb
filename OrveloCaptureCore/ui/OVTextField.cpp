#include "ui/OVTextField.h"

#include "ui/FocusableTextField.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

OVTextField::OVTextField(const QString &text, const QString &placeholder, bool wraps,
                         std::function<void()> onSubmit, QWidget *parent)
    : SketchFrame(radius, outlineWidth, OV::surface, OV::lineSoft, parent), m_submits(bool(onSubmit))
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
