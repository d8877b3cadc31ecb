#pragma once

#include "ui/OVDynamicColor.h"

#include <QFont>
#include <QWidget>

// A small capsule telling one fact about the SOP: a dot and a short text on a tint of
// the badge's colour, with the long explanation as its tooltip.
class ComposerStatusBadge : public QWidget
{
    Q_OBJECT
public:
    ComposerStatusBadge(OVDynamicColor color, const QString &text, const QString &help,
                        QWidget *parent = nullptr);

    void setContent(OVDynamicColor color, const QString &text, const QString &help);
    OVDynamicColor color() const { return m_color; }
    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OVDynamicColor m_color;
    QString m_text;
    QFont m_font;
};
