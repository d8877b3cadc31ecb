#pragma once

#include "ui/OVDynamicColor.h"

#include <QWidget>

// A filled circle in one colour token: a state light beside a label.
class TokenDot : public QWidget
{
    Q_OBJECT
public:
    TokenDot(int diameter, OVDynamicColor color, QWidget *parent = nullptr);
    void setColor(OVDynamicColor color);
    OVDynamicColor color() const { return m_color; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OVDynamicColor m_color;
};
