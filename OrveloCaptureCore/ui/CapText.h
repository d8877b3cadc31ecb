#pragma once

#include <QLabel>

// The small upper-case section caption of settings forms: Poppins Bold 12 with 1 pt of
// letter spacing, in OV.inkSoft.
class CapText : public QLabel
{
    Q_OBJECT
public:
    explicit CapText(const QString &text, QWidget *parent = nullptr);

    void setCaption(const QString &text);

protected:
    bool event(QEvent *event) override;

private:
    void refreshPalette();
};
