#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class MicLevelMeter;
class QLabel;
class RecordingBarButton;
class RecordingBarChrome;
class RecordingBarDeviceChevron;
class RecordingBarStatusDot;
class RecordingControls;

// The floating bar of a running screen recording: status dot, elapsed time, and for an MP4
// the microphone meter, camera, microphone and system-audio controls with their device
// menus; then pause or resume, stop and cancel. It follows the controls' status and calls
// their operations. Above other windows on every workspace, never focused, dragged by its
// background. Built placed; the owner shows it and deletes it when the recording ends.
// GUI thread only.
class RecordingControlsWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 240;
    static constexpr int minimumHeight = 44;
    // Gap between the bar and the top of the screen's available area.
    static constexpr int topMargin = 12;
    static constexpr int elapsedMinimumWidth = 46;

    inline static const QString defaultCameraLabel = QStringLiteral("Default (built-in camera)");
    inline static const QString defaultMicrophoneLabel = QStringLiteral("System default");

    explicit RecordingControlsWindow(RecordingControls &controls, QWidget *parent = nullptr);

    // Where a bar whose content fits in `fitting` goes in a screen's available area: at
    // least the minimum size, centred across, topMargin below the top.
    static QRect frameFor(QSize fitting, const QRect &available);

    RecordingBarStatusDot *statusDot() const { return m_dot; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    MicLevelMeter *meter() const { return m_meter; }
    RecordingBarButton *cameraButton() const { return m_camera; }
    RecordingBarDeviceChevron *cameraChooser() const { return m_cameraChooser; }
    RecordingBarButton *microphoneButton() const { return m_microphone; }
    RecordingBarDeviceChevron *microphoneChooser() const { return m_microphoneChooser; }
    RecordingBarButton *systemAudioButton() const { return m_systemAudio; }
    RecordingBarButton *pauseButton() const { return m_pause; }
    RecordingBarButton *stopButton() const { return m_stop; }
    RecordingBarButton *cancelButton() const { return m_cancel; }

protected:
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh();

    QPointer<RecordingControls> m_controls;
    RecordingBarChrome *m_chrome;
    RecordingBarStatusDot *m_dot;
    QLabel *m_elapsed;
    MicLevelMeter *m_meter;
    RecordingBarButton *m_camera;
    RecordingBarDeviceChevron *m_cameraChooser;
    RecordingBarButton *m_microphone;
    RecordingBarDeviceChevron *m_microphoneChooser;
    RecordingBarButton *m_systemAudio;
    RecordingBarButton *m_pause;
    RecordingBarButton *m_stop;
    RecordingBarButton *m_cancel;
    bool m_translucent = false;
    std::optional<QPoint> m_placement;
};
