#include "ui/FocusableTextField.h"

#include "ui/ClickableLineEdit.h"
#include "ui/ClickableWrappingEdit.h"
#include "ui/OrveloType.h"

#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QStyle>
#include <QTimer>

FocusableTextField::FocusableTextField(const QString &text, FocusableTextFieldOptions options,
                                       QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    // No layout: a layout's own height-for-width would stand in for the field's.
    const QFont font = m_options.font.value_or(OrveloType::body());
    QWidget *control = nullptr;
    if (m_options.wraps) {
        m_wrapping = new ClickableWrappingEdit(this);
        m_wrapping->setPlaceholderText(m_options.placeholder);
        m_wrapping->setTextQuietly(text);
        m_wrapping->setFont(font);
        m_wrapping->onSubmit = m_options.onSubmit;
        m_wrapping->onEndEditing = m_options.onEndEditing;
        if (!m_options.bordered)
            m_wrapping->setFrameShape(QFrame::NoFrame);
        connect(m_wrapping, &ClickableWrappingEdit::textEdited, this, [this](const QString &value) {
            updateGeometry();
            Q_EMIT textEdited(value);
        });
        // As tall as its text needs at the width it gets (layouts ask heightForWidth).
        m_wrapping->setMinimumHeight(1);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        control = m_wrapping;
    } else {
        m_line = new ClickableLineEdit(this);
        m_line->setPlaceholderText(m_options.placeholder);
        m_line->setText(text);
        m_line->setFont(font);
        m_line->onSubmit = m_options.onSubmit;
        m_line->onEndEditing = m_options.onEndEditing;
        m_line->setFrame(m_options.bordered);
        connect(m_line, &QLineEdit::textEdited, this, &FocusableTextField::textEdited);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        control = m_line;
    }
    if (!m_options.bordered) {
        control->setAttribute(Qt::WA_MacShowFocusRect, false);
        control->setAutoFillBackground(false);
    }
    setFocusProxy(control);
    refreshPalette();

    if (m_options.autoFocus) {
        QTimer::singleShot(0, control, [control] { control->setFocus(Qt::OtherFocusReason); });
    }
}

QString FocusableTextField::text() const
{
    return m_line ? m_line->text() : m_wrapping->toPlainText();
}

void FocusableTextField::setText(const QString &text)
{
    if (text == this->text() || isBeingEdited())
        return;
    if (m_line) {
        m_line->setText(text);
        // A text longer than the field reads from its start until the user goes into it.
        if (!m_line->hasFocus())
            m_line->setCursorPosition(0);
    } else {
        m_wrapping->setTextQuietly(text);
        updateGeometry();
    }
}

bool FocusableTextField::isBeingEdited() const
{
    return m_line ? m_line->isBeingEdited() : m_wrapping->isBeingEdited();
}

QWidget *FocusableTextField::control() const
{
    if (m_line)
        return m_line;
    return m_wrapping;
}

bool FocusableTextField::hasHeightForWidth() const
{
    return m_wrapping != nullptr;
}

int FocusableTextField::heightForWidth(int width) const
{
    if (!m_wrapping || width <= 0)
        return -1;
    // Measured a little narrower than offered, never below one point, with the
    // placeholder standing in for an empty text.
    const QString measured = text().isEmpty() ? m_options.placeholder : text();
    const int frame = 2 * m_wrapping->frameWidth();
    const qreal measuringWidth = std::max<qreal>(width - frame - 4, 1);
    const QFontMetricsF metrics(m_wrapping->font());
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, measuringWidth, std::numeric_limits<int>::max() / 2.0), Qt::TextWrapAnywhere,
        measured.isEmpty() ? QStringLiteral(" ") : measured);
    return int(std::ceil(bounds.height())) + 2 + frame;
}

QSize FocusableTextField::minimumSizeHint() const
{
    if (!m_wrapping)
        return control()->minimumSizeHint();
    return QSize(m_wrapping->minimumSizeHint().width(), heightForWidth(std::max(width(), 1)));
}

QSize FocusableTextField::sizeHint() const
{
    if (!m_wrapping)
        return control()->sizeHint();
    const int width = control()->sizeHint().width();
    return QSize(width, heightForWidth(width));
}

void FocusableTextField::resizeEvent(QResizeEvent *event)
{
    control()->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool FocusableTextField::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QWidget::event(event);
}

void FocusableTextField::refreshPalette()
{
    if (!m_options.textColor && m_options.bordered)
        return;
    QPalette p;
    if (m_options.textColor)
        p.setColor(QPalette::Text, m_options.textColor->resolved(this));
    if (!m_options.bordered)
        p.setColor(QPalette::Base, Qt::transparent);
    control()->setPalette(p);
}
