#pragma once

#include "capture/PostCapturePanelController.h"
#include "capture/PostCapturePanelView.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <stop_token>

#include <qcoro/qcorotask.h>

class Clock;
class QScreen;
class QTemporaryDir;

// The post-capture panel: after every screenshot a small floating panel in the
// bottom-right corner of the screen under the pointer shows a thumbnail and the
// Annotate, Copy, Save, Share, Pin and Dismiss buttons. It never takes the keyboard
// focus, is dragged by its background and closes 6 seconds after it is shown unless
// the pointer rests on it. One panel at a time: a new capture replaces it.
//
// One per process, created by the application; its present() is the coordinator's
// CaptureSurfaces::presentPanel and its close() part of hideTransientUI. GUI thread
// only.
class CaptureHUDWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds autoDismissDelay{6};
    static constexpr int screenMargin = 24;

    CaptureHUDWindow(Clock &clock, CaptureHUDActions actions, QObject *parent = nullptr);
    ~CaptureHUDWindow() override;

    // Replaces any panel shown before with one for this capture.
    void present(const CaptureResult &result);
    // Cancels a pending auto-dismiss and removes the panel. Safe when none is shown.
    void close();

    // The panel on screen; null while none is shown.
    QWidget *panel() const;
    CaptureHUDView *view() const { return m_view; }
    CaptureHUDController *controller() const { return m_controller.get(); }
    bool isDismissPending() const { return bool(m_dismissStop); }

    // The panel's top-left corner on a screen whose work area (without panels and
    // docks) is `availableGeometry`: 24 points from its right and bottom edges.
    static QPoint panelOrigin(const QRect &availableGeometry);
    // The screen holding `point`, else the primary screen; null without screens.
    static QScreen *screenAt(const QPoint &point);

private:
    void scheduleAutoDismiss();
    void cancelAutoDismiss();
    QCoro::Task<> autoDismissAfterDelay(std::stop_token stop);

    Clock &m_clock;
    CaptureHUDActions m_actions;
    // Share files live here until the process ends, so a target may read one after
    // the panel has gone; the folder is private to the user.
    std::unique_ptr<QTemporaryDir> m_shareFolder;
    std::unique_ptr<CaptureHUDController> m_controller;
    QPointer<CaptureHUDView> m_view;
    std::unique_ptr<std::stop_source> m_dismissStop;
};
