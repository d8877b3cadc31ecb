#pragma once

#include <QWidget>

class QColor;
class QLabel;
class QPushButton;
class QTimer;
class TrackingState;

// The timer panel while a timer runs: project and task, the elapsed time refreshed
// every second, "RECORDING" or "PAUSED", and Pause/Resume and Stop.
class TrackingView : public QWidget
{
    Q_OBJECT
public:
    explicit TrackingView(TrackingState &state, QWidget *parent = nullptr);

    QString displayTime() const;
    QLabel *projectLabel() const { return m_project; }
    QLabel *taskLabel() const { return m_task; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *stopButton() const { return m_stop; }
    QTimer *clockTimer() const { return m_timer; }

    // A filled, large push button in `tint` with a white label stretching to the
    // width it is given; the idle panel's start button is one too.
    static QPushButton *prominentButton(const QString &text, const QColor &tint, QWidget *parent);

private:
    void refresh();
    void tick();

    TrackingState &m_state;
    QLabel *m_project = nullptr;
    QLabel *m_task = nullptr;
    QLabel *m_clock = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_stop = nullptr;
    QTimer *m_timer = nullptr;
};
