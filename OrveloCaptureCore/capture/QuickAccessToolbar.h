#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class CaptureCoordinator;
class QVBoxLayout;
class UserDefaults;

// The states of the one screen recording, as the toolbar shows them.
enum class QuickToolbarRecordingState { idle, countdown, recording, paused, stopping };

// Screen recording as the toolbar uses it: while these are empty the record and stop
// buttons are disabled. Whoever gives them calls
// QuickAccessToolbarWindow::recordingStateChanged() on every change.
struct QuickToolbarRecording
{
    std::function<QuickToolbarRecordingState()> state;
    std::function<void()> startFullDisplayRecording;
    std::function<void()> startRegionRecording;
    std::function<void()> stopRecording;
};

// What the toolbar starts besides the coordinator's own captures; each starts its own
// work and returns at once. An empty one disables its button.
struct QuickToolbarActions
{
    std::function<void()> captureRegion;
    // Lets the user pick a window, then captures it.
    std::function<void()> captureWindow;
    // The colour sampler; the picked colour goes to the clipboard.
    std::function<void()> sampleColor;
};

// One tool of the column: a glyph in a 36 × 32 frame, tinted with the accent colour on
// a faint accent tile while active.
class QuickToolbarButton : public QAbstractButton
{
    Q_OBJECT
public:
    QuickToolbarButton(char16_t glyph, const QString &help, QColor tint, QWidget *parent = nullptr);

    char16_t glyph() const { return m_glyph; }
    void setGlyph(char16_t glyph);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setTint(QColor tint);

    QSize sizeHint() const override { return {36, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char16_t m_glyph;
    QColor m_tint;
    bool m_active = false;
};

// The quick-access toolbar: a narrow floating column of tools that stays above other
// windows without taking the focus: capture screen, region, window and previous area,
// record or stop recording, the mouse highlight and keystroke display, and the colour
// sampler. The application makes it on first use and keeps it; its close button only
// hides it. Its position is kept in the user defaults under "QuickToolbarOrigin".
// GUI thread only.
class QuickAccessToolbarWindow : public QWidget
{
    Q_OBJECT
public:
    static inline const QString originDefaultsKey = QStringLiteral("QuickToolbarOrigin");
    static constexpr QSize panelSize{44, 280};

    QuickAccessToolbarWindow(CaptureCoordinator &capture, UserDefaults &defaults,
                             QuickToolbarActions actions, QuickToolbarRecording recording = {},
                             QWidget *parent = nullptr);
    ~QuickAccessToolbarWindow() override;

    // Moves the panel and stores its new top-left corner.
    void setFrameOrigin(const QPoint &origin);

    // The top-left corner to use on a screen: the stored one when the screen's frame
    // holds it, else 12 points inside the right edge of the work area, centred
    // vertically on it.
    static QPoint savedOrigin(const UserDefaults &defaults, const QRect &screenFrame,
                              const QRect &availableGeometry);
    // "{x, y}", as stored.
    static QString pointString(const QPoint &point);
    // The first two numbers of the text, each 0 when missing: "{1340, 420}" is
    // (1340, 420) and text without numbers is (0, 0).
    static QPoint pointFromString(const QString &text);

    // Tools by tooltip as they read now ("Capture Screen", "Stop Recording"...), or the
    // close button for "Close"; null when not shown.
    QuickToolbarButton *tool(const QString &help) const;

public Q_SLOTS:
    // Shows the stop button while a recording runs or is paused, else the record ones.
    void recordingStateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QuickToolbarButton *addTool(QVBoxLayout *column, char16_t glyph, const QString &help,
                                std::function<void()> action, QColor tint = {});
    void refreshToggles();

    QPointer<CaptureCoordinator> m_capture;
    UserDefaults &m_defaults;
    QuickToolbarActions m_actions;
    QuickToolbarRecording m_recording;
    QList<QuickToolbarButton *> m_tools;
    QuickToolbarButton *m_stop = nullptr;
    QuickToolbarButton *m_recordScreen = nullptr;
    QuickToolbarButton *m_recordRegion = nullptr;
    QuickToolbarButton *m_mouseHighlight = nullptr;
    QuickToolbarButton *m_keystrokes = nullptr;
    std::optional<QPoint> m_dragOffset;
};
