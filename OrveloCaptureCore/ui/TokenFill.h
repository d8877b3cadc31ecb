#pragma once

#include "ui/OVDynamicColor.h"

#include <QWidget>

// An area filled with one colour token, holding whatever is laid into it; it repaints
// when the appearance changes.
class TokenFill : public QWidget
{
public:
    TokenFill(OVDynamicColor color, QWidget *parent = nullptr);
    // The token at a fraction of its opacity, for tints.
    TokenFill(OVDynamicColor color, qreal opacity, QWidget *parent);

    OVDynamicColor color() const { return m_color; }
    void setColor(OVDynamicColor color);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OVDynamicColor m_color;
    qreal m_opacity = 1;
};

// A line in one colour token: across (horizontal, `thickness` high, which may be
// fractional) or upright (`thickness` wide, `length` high).
class TokenRule : public QWidget
{
public:
    TokenRule(OVDynamicColor color, qreal thickness, QWidget *parent = nullptr);
    TokenRule(OVDynamicColor color, qreal thickness, int length, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OVDynamicColor m_color;
    qreal m_thickness;
    bool m_upright = false;
};
