#pragma once

#include "ui/RX.h"

#include <QAbstractButton>

// One button of the main window's rail: a glyph centred in a 52 × 46 frame, dimmed
// white, or sky blue with a bar along its leading edge while active. The whole frame
// takes clicks; the label is its tooltip.
class RailButton : public QAbstractButton
{
    Q_OBJECT
public:
    RailButton(RX icon, const QString &label, QWidget *parent = nullptr);

    RX icon() const { return m_icon; }
    QString label() const { return m_label; }
    bool isActive() const { return m_active; }
    void setActive(bool active);

    static constexpr int frameWidth = 52;
    static constexpr int frameHeight = 46;
    static constexpr qreal glyphSize = 21;
    // The colour the glyph is drawn in now.
    QColor glyphColor() const;

    QSize sizeHint() const override { return {frameWidth, frameHeight}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RX m_icon;
    QString m_label;
    bool m_active = false;
};
