#pragma once

#include "ui/OVDynamicColor.h"
#include "ui/RX.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class CaptureMenuButton;
class HotkeyBindingTable;
class QLabel;
class RecordingControls;
class RXIcon;

// A borderless button showing one glyph, optionally centred on a small rounded plate of
// its own colour: the live row's toggles and its pause and stop buttons.
class RecordGlyphButton : public QAbstractButton
{
    Q_OBJECT
public:
    RecordGlyphButton(RX icon, qreal size, OVDynamicColor colour, QWidget *parent = nullptr);

    RX icon() const { return m_icon; }
    // The glyph's colour in the current appearance.
    QColor currentColor() const;
    void setLook(RX icon, OVDynamicColor colour, const QString &help);
    // A plate of `fill` behind the glyph, `side` wide and high.
    void setPlate(OVDynamicColor fill, int side);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RX m_icon;
    qreal m_size;
    OVDynamicColor m_colour;
    std::optional<OVDynamicColor> m_plate;
    int m_plateSide = 0;
};

// The record section of the main window and the status-area popover: four buttons that
// start a recording (Screen, Region, Window, App, with their global shortcuts) unless one
// runs; while it runs or is paused, a live row with the dot, the elapsed time, the mute
// toggles, pause or resume and stop; below either, the controls' error on one line. Holds
// no state of its own: it redraws from the controls' status whenever it changes, and
// re-reads the shortcuts whenever it is shown.
class RecordMenuView : public QWidget
{
    Q_OBJECT
public:
    // The platform's red and yellow, the colours of the live dot.
    static constexpr OVDynamicColor recordingRed = ovDyn({255, 59, 48}, {255, 69, 58});
    static constexpr OVDynamicColor pausedYellow = ovDyn({255, 204, 0}, {255, 214, 10});
    static constexpr int dotDiameter = 7;

    // `hotkeys` gives the shortcuts the start buttons show; none shows none.
    RecordMenuView(RecordingControls &controls, const HotkeyBindingTable *hotkeys, QWidget *parent = nullptr);

    // Screen, Region, Window, App.
    const QList<CaptureMenuButton *> &startButtons() const { return m_startButtons; }
    QWidget *startRow() const { return m_startRow; }
    QWidget *liveRow() const { return m_liveRow; }
    QWidget *errorRow() const { return m_errorRow; }
    QWidget *statusDot() const { return m_dot; }
    // The dot's colour in the current appearance.
    QColor dotColor() const;
    QLabel *elapsedLabel() const { return m_elapsed; }
    QLabel *pausedLabel() const { return m_paused; }
    RecordGlyphButton *microphoneToggle() const { return m_microphone; }
    RecordGlyphButton *systemAudioToggle() const { return m_systemAudio; }
    RecordGlyphButton *pauseButton() const { return m_pause; }
    RecordGlyphButton *stopButton() const { return m_stop; }
    QLabel *errorLabel() const { return m_errorLabel; }

    // Reads the controls and the shortcuts again.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<RecordingControls> m_controls;
    const HotkeyBindingTable *m_hotkeys;
    QList<CaptureMenuButton *> m_startButtons;
    QWidget *m_startRow;
    QWidget *m_liveRow;
    QWidget *m_dot;
    QLabel *m_elapsed;
    QLabel *m_paused;
    RecordGlyphButton *m_microphone;
    RecordGlyphButton *m_systemAudio;
    RecordGlyphButton *m_pause;
    RecordGlyphButton *m_stop;
    QWidget *m_errorRow;
    QLabel *m_errorLabel;
};
