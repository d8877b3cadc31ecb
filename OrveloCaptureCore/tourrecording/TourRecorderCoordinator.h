#pragma once

#include "platform/InputEventSource.h"
#include "tourrecording/PendingTypedText.h"
#include "tourrecording/TourStepRecorder.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <qcoro/qcorotask.h>

class AccessibilityFocusWatcher;
class CaptureEngine;
class Clock;
class X11DesktopWindows;
class X11KeyTranslator;
struct DesktopWindow;
struct TranslatedKey;

// Turns what the user does in other applications while an SOP is recorded into steps:
// every left click, every run of typed text and every keyboard shortcut becomes one
// NativeTourStep with a screenshot of the active display, handed to the session's
// callback. Keeps nothing once a step is handed out. Its own windows, a paused session,
// the browser the extension records in and password fields are left out.
//
// Typed text becomes a step only when Return, Tab or Escape is pressed, a shortcut is
// pressed or a click follows; text still pending when the session stops is dropped.
// GUI thread only.
class TourRecorderCoordinator final : public QObject,
                                      public TourStepRecorder,
                                      private InputEventSubscriber
{
    Q_OBJECT
public:
    // The image of the display the process's windows are on (the first display without
    // one). Throws when there is no image.
    using CaptureFunction =
        std::function<QCoro::Task<QImage>(std::optional<qint64> preferredProcess)>;
    // JPEG of the image at a quality in percent; nothing when it cannot be encoded.
    // Runs off the GUI thread.
    using JpegEncoder = std::function<std::optional<QByteArray>(const QImage &, int quality)>;

    // What the extension accepts for one screenshot.
    static constexpr qsizetype maxScreenshotChars = 900000;
    // Characters of typed text quoted in a description.
    static constexpr int describedTypedLength = 40;

    struct Dependencies
    {
        // The application's one input source; started with the first session when it
        // does not run yet. Required, and outlives the recorder.
        InputEventSource *input = nullptr;
        // Stamps the steps. Required, and outlives the recorder.
        Clock *clock = nullptr;
        // Empty: a capture engine of the recorder's own over the X11 screen.
        CaptureFunction capture;
        // Empty: QImageWriter's JPEG.
        JpegEncoder encoder;
        // Null: a watcher of the recorder's own, started with it, so that a password
        // field focused before a session starts is known.
        std::shared_ptr<AccessibilityFocusWatcher> accessibility;
    };

    explicit TourRecorderCoordinator(Dependencies dependencies, QObject *parent = nullptr);
    ~TourRecorderCoordinator() override;

    void startSession(const QString &sessionId, const std::optional<QString> &excludedBrowserURL,
                      StepCallback onStep) override;
    void stopSession() override;
    void cancelSession() override;
    void updateBrowserContext(const std::optional<QString> &url) override;
    bool isRecording() const override { return m_recording; }
    bool paused() const override { return m_paused; }
    void setPaused(bool paused) override;

    // The rules of a step, pure; public for their tests.

    // Linux notation: "Ctrl+C", "Ctrl+Shift+S", "Alt+E"; a one-character key in capitals.
    static QString shortcutText(bool control, bool alt, bool shift, bool super, const QString &key);
    // The window title, else the application name.
    static QString descriptionTarget(const QString &appName, const QString &windowTitle);
    static QString clickDescription(const QString &target);
    // Quotes the first 40 characters (grapheme clusters) of the text.
    static QString typeDescription(const QString &text, const QString &target);
    static QString shortcutDescription(const QString &shortcut, const QString &target);
    // Percent of the first screen's width and height (left and top edges at 0) that
    // holds the point, of `screens` in Qt's coordinates, the primary screen first;
    // 50 and 50 when none holds it.
    static std::pair<double, double> markerPercents(QPointF point, const QList<QRectF> &screens);
    // From Qt's coordinates to the extension's: origin at the primary screen's
    // bottom-left corner, y growing upwards.
    static NativeTourStep::StepPoint wireCoordinates(QPointF point, const QRectF &primaryScreen);
    // Base64 of the first JPEG that stays under maxScreenshotChars: quality 80, 60, 40,
    // then the image at half size at 60 and 40; empty when none does.
    static QString screenshotBase64(const QImage &image, const JpegEncoder &encode);
    // Width and height halved, remainders dropped; nothing for an image one pixel wide
    // or high, or smaller.
    static std::optional<QImage> halved(const QImage &image);
    // The Chromium-family browsers the extension may run in, by WM_CLASS class.
    static bool isExtensionBrowser(const QString &windowClass);

Q_SIGNALS:
    void recordingChanged(bool recording);
    void pausedChanged(bool paused);

private:
    // Who a step is about, read when its event is handled.
    struct StepContext
    {
        QString appName;
        QString windowTitle;
        std::optional<qint64> processId;
    };
    QCoro::Task<bool> committedBefore(StepContext context);
    static NativeTourStep stepOf(qint64 sequence, const QString &image, const QString &action,
                                 const StepContext &context);
    void inputEvent(const InputEvent &event) override;
    void passwordFieldMayHaveFocus();
    void handleKey(const TranslatedKey &key);
    void handleClick();
    bool excludedBrowser(const std::optional<DesktopWindow> &window) const;
    static StepContext contextOf(const std::optional<DesktopWindow> &window);

    QCoro::Task<> clickStep(QPoint position, StepContext context);
    QCoro::Task<> commitTypedText(StepContext context);
    QCoro::Task<> shortcutStep(QString shortcut, StepContext context);
    QCoro::Task<QString> screenshot(std::optional<qint64> processId);
    // Completes a step begun in `session` and hands it out, unless that session ended.
    // Steps go out in the order of their numbers: one whose screenshot came back first
    // waits for the steps before it.
    void deliver(NativeTourStep step, quint64 session);
    // A number reserved for a step that will not go out, so the steps after it do.
    void skip(qint64 sequence, quint64 session);
    void finish(qint64 sequence, std::optional<NativeTourStep> step, quint64 session);
    std::shared_ptr<CaptureEngine> ownEngine();

    InputEventSource &m_input;
    Clock &m_clock;
    CaptureFunction m_capture;
    JpegEncoder m_encoder;
    std::shared_ptr<AccessibilityFocusWatcher> m_accessibility;
    std::unique_ptr<X11KeyTranslator> m_keys;
    std::unique_ptr<X11DesktopWindows> m_windows;
    std::shared_ptr<CaptureEngine> m_engine;

    bool m_recording = false;
    bool m_paused = false;
    QString m_sessionId;
    // Counts every start, so a step that outlives its session is recognised.
    quint64 m_session = 0;
    qint64 m_sequence = 0;
    // Steps finished ahead of an earlier one (nothing: skipped), by number, and the
    // number of the last step handed out or skipped.
    std::map<qint64, std::optional<NativeTourStep>> m_finishedEarly;
    qint64 m_handedOut = 0;
    std::optional<QString> m_browserURL;
    std::optional<QString> m_excludedBrowserURL;
    PendingTypedText m_pending;
    // The focus whose password field was last applied to the pending text.
    quint64 m_passwordFocusSerial = 0;
    StepCallback m_onStep;
};
