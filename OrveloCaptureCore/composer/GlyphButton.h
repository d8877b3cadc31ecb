#pragma once

#include "ui/OVDynamicColor.h"
#include "ui/RX.h"

#include <QAbstractButton>

// A plain button showing one glyph in a colour at an opacity, with no bezel, under the
// pointing hand; optionally in a frame of a fixed width.
class GlyphButton : public QAbstractButton
{
    Q_OBJECT
public:
    GlyphButton(RX glyph, qreal size, OVDynamicColor color, qreal opacity = 1,
                QWidget *parent = nullptr);

    RX glyph() const { return m_glyph; }
    void setGlyph(RX glyph);
    void setFrameWidth(int width);
    void setOpacity(qreal opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RX m_glyph;
    qreal m_size;
    OVDynamicColor m_color;
    qreal m_opacity;
    int m_frameWidth = 0;
};
