#pragma once

#include "ui/OVDynamicColor.h"

#include <functional>

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QWidget>

class QTimer;

// Small pieces the sign-in screen, the placeholders and the account menu share.
namespace AccountViewKit {

// A widget whose background is painted by `paint`, repainted on appearance changes.
class PaintedBackground : public QWidget
{
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &, const QWidget &)>;
    explicit PaintedBackground(Painter paint, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Painter m_paint;
};

// A plain text button drawn in OV.accent with the pointing hand over it: a footer link.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkButton(const QString &text, const QFont &font, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The small indeterminate progress indicator: an arc turning while it is shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int diameter, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer *m_timer;
};

// A background filled with OV.surface.
PaintedBackground *surface(QWidget *parent = nullptr);

} // namespace AccountViewKit
