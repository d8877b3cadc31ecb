#include "ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode) : ElidedLabel(QString(), parent, mode)
{
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent, Qt::TextElideMode mode)
    : QLabel(text, parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

QString ElidedLabel::displayedText() const
{
    return fitted(*this, m_mode);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::fitted(const QLabel &label, Qt::TextElideMode mode)
{
    const QRect area = label.contentsRect();
    return label.fontMetrics().elidedText(label.text(), mode, area.width());
}

void ElidedLabel::paintFitted(QLabel &label, Qt::TextElideMode mode)
{
    QPainter painter(&label);
    painter.setPen(label.palette().color(label.isEnabled() ? QPalette::Active : QPalette::Disabled,
                                         label.foregroundRole()));
    painter.drawText(label.contentsRect(), int(label.alignment()) | Qt::TextSingleLine,
                     fitted(label, mode));
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    paintFitted(*this, m_mode);
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const bool cut = displayedText() != text();
        if (cut)
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
