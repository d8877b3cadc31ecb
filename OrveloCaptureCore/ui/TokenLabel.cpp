#include "ui/TokenLabel.h"

#include "ui/ElidedLabel.h"

TokenLabel::TokenLabel(const QString &text, OVDynamicColor color, const QFont &font,
                       QWidget *parent)
    : QLabel(text, parent), m_color(color)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    refreshPalette();
}

void TokenLabel::setColor(OVDynamicColor color)
{
    m_color = color;
    refreshPalette();
}

void TokenLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    setWordWrap(false);
    updateGeometry();
    update();
}

QSize TokenLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return m_elide ? QSize(0, hint.height()) : hint;
}

void TokenLabel::paintEvent(QPaintEvent *event)
{
    if (m_elide)
        ElidedLabel::paintFitted(*this, *m_elide);
    else
        QLabel::paintEvent(event);
}

bool TokenLabel::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QLabel::event(event);
}

void TokenLabel::refreshPalette()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.resolved(this));
    setPalette(p);
}
