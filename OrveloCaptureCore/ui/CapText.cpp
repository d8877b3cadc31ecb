#include "ui/CapText.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"

CapText::CapText(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The SemiBold face with the bold weight asked for on top resolves to the Bold face.
    QFont font = OrveloType::poppins(12, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    setFont(font);
    setCaption(text);
    refreshPalette();
}

void CapText::setCaption(const QString &text)
{
    setText(text.toUpper());
}

bool CapText::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QLabel::event(event);
}

void CapText::refreshPalette()
{
    QPalette p;
    p.setColor(QPalette::WindowText, OV::inkSoft.resolved(this));
    setPalette(p);
}
