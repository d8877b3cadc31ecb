#include "mainwindow/SectionDivider.h"

#include "ui/OV.h"

#include <QPainter>

SectionDivider::SectionDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SectionDivider::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void SectionDivider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), OV::lineSoft.resolved(this));
}
