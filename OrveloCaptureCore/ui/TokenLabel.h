#pragma once

#include "ui/OVDynamicColor.h"

#include <QFont>
#include <QLabel>

// A plain-text label drawn in one colour token; the colour is resolved again whenever
// the appearance changes.
class TokenLabel : public QLabel
{
    Q_OBJECT
public:
    TokenLabel(const QString &text, OVDynamicColor color, const QFont &font,
               QWidget *parent = nullptr);
    void setColor(OVDynamicColor color);

protected:
    bool event(QEvent *event) override;

private:
    void refreshPalette();
    OVDynamicColor m_color;
};
