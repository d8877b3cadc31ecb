#pragma once

#include <memory>
#include <stop_token>

#include <QObject>
#include <QPointer>

class Clock;
class QWidget;

// A short message in a small floating panel near the bottom of the screen for a given
// time. It never takes focus from the window the user works in, stays above other
// windows on every workspace, and is never wider than the screen: long lines wrap.
// One panel shows one toast at a time; a new toast replaces the one shown.
class ToastPanel : public QObject
{
    Q_OBJECT
public:
    // Without a clock the system clock times the toasts.
    explicit ToastPanel(Clock *clock = nullptr, QObject *parent = nullptr);
    ~ToastPanel() override;

    void show(const QString &message, double durationSeconds);
    // Removes the toast at once, if any, and cancels its timer.
    void close();

    // The toast window on screen, or null.
    QWidget *window() const { return m_panel; }

    // Lower edge of the toast above the bottom of the screen's available area.
    static constexpr int bottomMargin = 84;

private:
    std::shared_ptr<Clock> m_ownClock;
    Clock *m_clock;
    QPointer<QWidget> m_panel;
    std::stop_source m_dismissal;
};
