#pragma once

#include "ui/OVDynamicColor.h"

#include <QFont>
#include <QLabel>

#include <optional>

// A plain-text label drawn in one colour token; the colour is resolved again whenever
// the appearance changes.
class TokenLabel : public QLabel
{
    Q_OBJECT
public:
    TokenLabel(const QString &text, OVDynamicColor color, const QFont &font,
               QWidget *parent = nullptr);
    void setColor(OVDynamicColor color);
    // One line, cut with an ellipsis where it does not fit (for names and addresses
    // from outside, whose length nobody here chooses).
    void setElideMode(Qt::TextElideMode mode);
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshPalette();
    OVDynamicColor m_color;
    std::optional<Qt::TextElideMode> m_elide;
};
