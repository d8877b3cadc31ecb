#pragma once

#include "mainwindow/MainWindowTracking.h"

#include <QAbstractButton>
#include <QPointer>

class QFrame;

// The app bar's time-tracking button. It shows whether a session runs ("Tracking"
// with an orange dot, else "Start timer" with a play glyph), never the elapsed time,
// and opens the timer in a popover below itself: the running timer while a session
// runs, the idle panel otherwise, swapped live. Every opening reconciles once with
// the server.
class TimerPill : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TimerPill(MainWindowTracking tracking, QWidget *parent = nullptr);

    // The look follows the tracking state read at the last change.
    bool showsTracking() const { return m_tracking; }
    bool isPopoverShown() const;
    // The popover while it is open; null otherwise.
    QFrame *popover() const;
    // Its panel: made for a running session or for the idle state.
    bool popoverShowsTrackingPanel() const { return m_panelTracking; }

    static inline const QString trackingTooltip = QStringLiteral("Show the running timer");
    static inline const QString idleTooltip = QStringLiteral("Start a time-tracking timer");
    static constexpr int popoverWidth = 300;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void trackingChanged();
    void togglePopover();
    void showPopover();
    void fillPopover();
    QString text() const;

    MainWindowTracking m_hooks;
    bool m_tracking = false;
    bool m_panelTracking = false;
    QPointer<QFrame> m_popover;
    QPointer<QWidget> m_panel;
};
