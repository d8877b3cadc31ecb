#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class Clock;
class ScreenCapture;
class SettingsStore;
class SyncEngine;

// JPEG encoding of tracking screenshots.
namespace ImageCompressor {
// The image as JPEG at `quality` percent; nothing when it cannot be encoded.
std::optional<QByteArray> compressToJPEG(const QImage &image, int quality);
} // namespace ImageCompressor

// The screenshots of time tracking: a one-shot half-size JPEG of the first display,
// and the periodic loop that queues one, with the activity level and the application
// in front, every interval while a session started here runs. Main thread.
class ScreenCaptureManager : public QObject
{
    Q_OBJECT
public:
    struct Loop
    {
        std::chrono::seconds interval{300};
        qint64 sessionId = 0;
        SyncEngine *syncEngine = nullptr;
        // The activity monitor's sampleActivityLevel() and the foreground tracker's
        // currentAppName(), read at each capture.
        std::function<int()> sampleActivityLevel;
        std::function<QString()> currentAppName;
        // A cycle while this answers true captures, samples and queues nothing (the
        // session is paused).
        std::function<bool()> isPaused;
    };

    // `screen` is made on first use, so that a process without a display starts.
    ScreenCaptureManager(std::function<std::shared_ptr<ScreenCapture>()> screen, SettingsStore &settings,
                         Clock &clock, QObject *parent = nullptr);
    ~ScreenCaptureManager() override;

    // JPEG of the first display (the primary one) at half its size, without the
    // pointer; nothing on any failure, which is logged.
    QCoro::Task<std::optional<QByteArray>> captureScreenshot(int quality);
    // The blocking part of captureScreenshot() before encoding, for a worker thread:
    // the first display at half its size (integer halves), without the pointer;
    // nothing when the desktop lists no display. Throws ScreenCaptureError.
    static std::optional<QImage> captureHalfSize(ScreenCapture &screen);

    // Replaces a running loop. The first screenshot comes one interval after the start.
    // A cycle is skipped while screenshots are switched off, the session is paused or
    // nobody is signed in.
    void startPeriodicCapture(Loop loop);
    void stopPeriodicCapture();
    bool isCapturing() const;

private:
    QCoro::Task<> run(Loop loop, std::stop_token stop);
    // The screen service, made on first use; nothing (logged) while it cannot be.
    std::shared_ptr<ScreenCapture> screen();

    std::function<std::shared_ptr<ScreenCapture>()> m_makeScreen;
    std::shared_ptr<ScreenCapture> m_screen;
    SettingsStore &m_settings;
    Clock &m_clock;
    std::stop_source m_loop;
    bool m_looping = false;
};
