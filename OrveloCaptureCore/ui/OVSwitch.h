#pragma once

#include <QAbstractButton>

// A switch with its label before it: a rounded track with a knob that sits at the right
// while on. Label, gap and track form one clickable area; Space toggles it when it has
// focus. The state is the QAbstractButton one (isChecked/toggled). The palette mirrors
// what is drawn: Button is the track fill, Base the knob and WindowText the label.
class OVSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit OVSwitch(const QString &label, bool on = false, QWidget *parent = nullptr);

    static constexpr qreal trackWidth = 30;
    static constexpr qreal trackHeight = 18;
    static constexpr qreal knobInset = 2;
    static constexpr qreal spacing = 8;
    // How much of its colour a disabled switch keeps.
    static constexpr qreal disabledOpacity = 0.45;

    // The track's area inside the widget.
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshPalette();
};
