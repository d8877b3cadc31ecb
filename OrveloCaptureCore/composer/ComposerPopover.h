#pragma once

#include <QFrame>
#include <QScrollArea>

class QVBoxLayout;

// Takes away a widget that may be delivering its own click: hidden and detached now,
// deleted once the event loop runs again.
void retireWidget(QWidget *widget);
// Retires every row of a popup's list but the stretch that closes it.
void retireRowsBeforeStretch(QVBoxLayout *rows);

// A pop-up panel of the composer opening below the widget it belongs to. A click
// outside closes it (a click on its own trigger only closes it, so the trigger toggles
// it); it is deleted once closed.
class ComposerPopover : public QFrame
{
    Q_OBJECT
public:
    ComposerPopover(QWidget *anchor, int width);

    // Shows it below the anchor, centred on it and kept on the anchor's screen.
    void showBelowAnchor();
    // Fits the height to the content again after the content changed.
    void refit();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_anchor;
};

// A vertical scroll view as tall as its content, up to `maxHeight`, then scrolling.
class CappedScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    CappedScrollArea(QWidget *content, int maxHeight, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Takes the content's new height into account.
    void refit();

private:
    int m_maxHeight;
};
