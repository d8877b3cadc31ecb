#pragma once

#include "shell/MainSection.h"

#include <QWidget>

// The line above a section's content: its title, and its subtitle when it has one,
// sharing one baseline, on the surface colour.
class ContentHeader : public QWidget
{
    Q_OBJECT
public:
    explicit ContentHeader(MainSection section, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_subtitle;
    QFont m_titleFont;
    QFont m_subtitleFont;
};
