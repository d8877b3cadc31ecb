#pragma once

#include "platform/InputEventSource.h"
#include "recording/ClickThroughWindow.h"
#include "recording/RecordingOverlays.h"

#include <chrono>
#include <memory>
#include <stop_token>

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

class AccessibilityFocusWatcher;
class Clock;
class X11KeyTranslator;

// The keys the user presses, shown with their modifiers in a dark caption near the
// bottom of the main screen so that a recording shows the shortcuts used. It only
// listens: every key still goes where it was going. The caption keeps the last presses
// and fades out a while after the last one. Keys typed into a password field are left
// out. Main thread only.
class KeystrokeDisplayWindow final : public ClickThroughWindow,
                                     public TrackingOverlay,
                                     private InputEventSubscriber
{
    Q_OBJECT
public:
    static constexpr QSize panelSize{400, 52};
    // Between the panel and the bottom of the screen's available area.
    static constexpr int bottomMargin = 24;
    static constexpr int maxEntries = 8;
    // From the last press to the start of the fade.
    static constexpr std::chrono::milliseconds holdTime{2000};
    // The fade lowers every entry by 1/fadeSteps, 30 times a second.
    static constexpr int fadeSteps = 20;
    static constexpr int fadeTicksPerSecond = 30;

    struct Entry
    {
        QString text;
        double opacity = 1.0;
    };

    // `input` is the process's input source, started here if it is not running yet.
    // Without `accessibility` the window follows the focus with a watcher of its own.
    KeystrokeDisplayWindow(InputEventSource &input, Clock &clock,
                           std::shared_ptr<AccessibilityFocusWatcher> accessibility = nullptr,
                           QWidget *parent = nullptr);
    ~KeystrokeDisplayWindow() override;

    // Shows the panel, without taking the focus, and listens; a second start listens
    // once. Stopping hides the panel; the entries and a running fade stay.
    void start() override;
    void stop() override;
    bool isListening() const { return m_listening; }

    // Adds the caption of one press and restarts the wait before the fade.
    void append(const QString &text);

    // Oldest first.
    QList<Entry> entries() const;
    // What the caption shows: the entries joined by two spaces.
    QString captionText() const;
    // The highest opacity of the entries, 1 when there are none.
    double captionOpacity() const;
    // The capsule behind the text, centred in the panel; empty with no entries.
    QRectF captionRect() const;

    // The name of the key at `virtualKey` (the codes of X11KeyMap.h): the upper-case
    // letter or the digit, a symbol or a short name for the named keys, else the code
    // in parentheses.
    static QString keyName(quint16 virtualKey);
    // What one press shows: its modifiers (VirtualModifier bits; the others are
    // ignored) and its key, in the desktop's notation ("Ctrl+Shift+4").
    static QString keyDisplayString(quint16 virtualKey, quint64 modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct StoredEntry
    {
        QString text;
        // Fade steps left: fadeSteps is fully opaque, 0 is gone.
        int level;
    };

    void inputEvent(const InputEvent &event) override;
    void handlePress(quint32 keycode, bool isModifier);
    void place();
    void captionChanged();
    void startFadeOut();
    // One tick of the fade; false once nothing is left to fade.
    bool fadeStep();

    // Timers on the clock, holding the window weakly: it may go while they wait.
    static QCoro::Task<> holdThenFade(Clock &clock, std::stop_token stop,
                                      QPointer<KeystrokeDisplayWindow> window);
    static QCoro::Task<> fadeOut(Clock &clock, std::stop_token stop,
                                 QPointer<KeystrokeDisplayWindow> window);

    InputEventSource &m_input;
    Clock &m_clock;
    std::shared_ptr<AccessibilityFocusWatcher> m_accessibility;
    std::unique_ptr<X11KeyTranslator> m_keys;
    bool m_listening = false;

    QList<StoredEntry> m_entries;
    std::stop_source m_hold;
    std::stop_source m_lifetime;
};
