#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;
class TourRecordingController;

namespace tourmenu {
class StatusDot;
} // namespace tourmenu

// The SOP block of the tray popover: "Record SOP" and "Import from Orvelo" while no SOP
// is recorded; status, "Stop & Save" and cancel while one runs or is paused. It keeps
// no state of its own: it shows the controller's isRecording and isPaused (not
// isStarting, so a start being armed still shows the idle rows) and hands every action
// to the controller or to `onEditTour`. GUI thread only.
class TourMenuSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal pausedDotOpacity = 0.3;

    // `onEditTour` opens the server tour picker; without it "Import from Orvelo" is shown
    // disabled.
    explicit TourMenuSection(TourRecordingController &controller,
                             std::function<void()> onEditTour = {}, QWidget *parent = nullptr);
    ~TourMenuSection() override;

private:
    void refresh();

    TourRecordingController &m_controller;
    std::function<void()> m_onEditTour;
    QWidget *m_idleBody;
    QWidget *m_recordingBody;
    tourmenu::StatusDot *m_dot;
    QLabel *m_status;
};
