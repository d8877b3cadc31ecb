#pragma once

#include "ui/OVDynamicColor.h"
#include "ui/RX.h"

#include <optional>

#include <QWidget>

class QPainter;

// One glyph of the icon font at a size in design points, in its own colour or OV.ink.
// It sizes like a one-character label of that font, with no padding of its own.
class RXIcon : public QWidget
{
    Q_OBJECT
public:
    RXIcon(RX icon, qreal size, std::optional<OVDynamicColor> color = std::nullopt,
           QWidget *parent = nullptr);

    RX icon() const { return m_icon; }
    void setIcon(RX icon);
    qreal iconSize() const { return m_size; }
    // The colour in the widget's current appearance.
    QColor currentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws `text` (a glyph's raw value) in the icon font, centred in `rect`.
    static void paintGlyph(QPainter &painter, const QRectF &rect, const QString &text, qreal size,
                           const QColor &color);
    static QSizeF glyphSize(const QString &text, qreal size);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshPalette();

    RX m_icon;
    qreal m_size;
    std::optional<OVDynamicColor> m_color;
};
