#include "ui/TokenLabel.h"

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
