#pragma once

#include <QWidget>

// The one-point soft line between a section's menu and its gallery.
class SectionDivider : public QWidget
{
    Q_OBJECT
public:
    explicit SectionDivider(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
