#pragma once

#include <QAbstractButton>

// A checkbox with a label; box, gap and label form one clickable area. Where the
// layout gives it less than one line needs, the label wraps at words, the box beside
// its first line. The checked
// state is the QAbstractButton one (isChecked/toggled). The palette mirrors what is
// drawn: Button is the box fill, Mid its outline, ButtonText the check mark and
// WindowText the label.
class OVCheckbox : public QAbstractButton
{
    Q_OBJECT
public:
    explicit OVCheckbox(const QString &label, bool on = false, QWidget *parent = nullptr);

    static constexpr qreal boxSize = 18;
    static constexpr qreal spacing = 7;

    QSize sizeHint() const override;
    // As narrow as the longest word of the label.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshPalette();
    QRectF labelRect(int width) const;
};
