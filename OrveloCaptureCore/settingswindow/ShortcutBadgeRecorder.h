#pragma once

#include "capture/HotkeyCombo.h"

#include <functional>
#include <optional>

#include <QObject>

class QKeyEvent;

// Records one shortcut from the next key press anywhere in the application. While it
// records, an event filter on the application looks at key presses (and at the
// shortcut override that comes before each, so that no shortcut of a window takes the
// press first). The first press of a key other than a modifier ends the recording:
//  - Escape, with or without modifiers, cancels, and no window sees it;
//  - a key without Ctrl, Super or Alt (bare, or with Shift alone) cancels and goes on
//    to the focused control as usual;
//  - any other key is captured with its modifiers (Ctrl as Command, Super as Control,
//    Alt as Option, Shift as Shift; nothing else) and no window sees it. A key the
//    stored form has no code for cancels instead.
// Only one recorder runs in the process: starting one cancels any other. Main thread
// only.
class ShortcutBadgeRecorder : public QObject
{
    Q_OBJECT
public:
    using CaptureHandler = std::function<void(const HotkeyCombo &)>;
    using CancelHandler = std::function<void()>;

    explicit ShortcutBadgeRecorder(QObject *parent = nullptr);
    ~ShortcutBadgeRecorder() override;

    // Cancels the recorder running elsewhere, if any (its cancel handler runs), ends
    // this one's recording, then waits for the next key press.
    void start(CaptureHandler onCapture, CancelHandler onCancel);
    // Ends the recording without calling either handler; nothing when not recording.
    void stop();
    bool isRecording() const { return m_recording; }

    // The recorder waiting for a key press, if any.
    static ShortcutBadgeRecorder *active();

    // What a key press means to a recording.
    struct Reading
    {
        enum class Outcome {
            // The recording ends unchanged and the press goes on to the application.
            PassOn,
            // The recording ends unchanged and the press is consumed.
            Cancel,
            // `combo` is recorded and the press is consumed.
            Capture,
        };
        Outcome outcome = Outcome::PassOn;
        HotkeyCombo combo;
    };
    // Nothing for a modifier key pressed alone, which a recording waits past.
    static std::optional<Reading> read(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cancel();
    void finish(const Reading &reading);

    CaptureHandler m_onCapture;
    CancelHandler m_onCancel;
    bool m_recording = false;
};
