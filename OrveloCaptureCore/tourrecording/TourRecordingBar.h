#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// The state of the floating SOP recording bar and its three actions. Each button
// calls the action in place when it is pressed.
class TourRecordingBarController : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void()>;
    using QObject::QObject;

    bool isPaused() const { return m_paused; }
    // Announced only when the value changes.
    void setPaused(bool paused);

    Action onTogglePause = [] {};
    Action onStop = [] {};
    Action onDiscard = [] {};

Q_SIGNALS:
    void pausedChanged(bool paused);

private:
    bool m_paused = false;
};

// The floating bar shown while an SOP is recorded: status, pause or resume, stop and
// save, cancel. It floats above other windows on every workspace, never takes the
// keyboard focus and can be dragged by its background. GUI thread only.
class TourRecordingBarPanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 240;
    static constexpr int minimumHeight = 44;
    // Gap between the bar and the bottom of the screen's available area.
    static constexpr int bottomMargin = 24;

    explicit TourRecordingBarPanel(QObject *parent = nullptr);
    ~TourRecordingBarPanel() override;

    // Replaces a bar on screen by a new one with these actions, not paused, centred
    // near the bottom of the primary screen.
    void show(TourRecordingBarController::Action onTogglePause, TourRecordingBarController::Action onStop,
              TourRecordingBarController::Action onDiscard);
    // Takes the bar off the screen; the actions stay until the next show.
    void hide();

    // Where show() puts a bar whose content fits in `fitting`, given a screen's available
    // area: at least the minimum size, centred horizontally, bottomMargin above the bottom.
    static QRect frameFor(QSize fitting, const QRect &available);

    // The bar on screen; null while hidden.
    QWidget *window() const { return m_window; }
    TourRecordingBarController &controller() { return m_controller; }

private:
    TourRecordingBarController m_controller;
    QPointer<QWidget> m_window;
};
