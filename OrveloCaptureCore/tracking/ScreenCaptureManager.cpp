#include "tracking/ScreenCaptureManager.h"

#include "api/ScreenshotUploadRecords.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/OffThread.h"
#include "platform/ScreenCapture.h"
#include "settings/SettingsStore.h"
#include "tracking/SyncEngine.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcScreenCapture, "com.orvelo.capture.ScreenCapture")

// What the worker thread hands back: the JPEG, or that there was no display to take.
struct Shot
{
    std::optional<QByteArray> jpeg;
    bool noDisplay = false;
};

} // namespace

std::optional<QByteArray> ImageCompressor::compressToJPEG(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Out-of-range settings are pinned to the scale; -1 would mean the writer's default.
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

ScreenCaptureManager::ScreenCaptureManager(std::function<std::shared_ptr<ScreenCapture>()> screen,
                                           SettingsStore &settings, Clock &clock, QObject *parent)
    : QObject(parent), m_makeScreen(std::move(screen)), m_settings(settings), m_clock(clock)
{
}

ScreenCaptureManager::~ScreenCaptureManager()
{
    m_loop.request_stop();
}

std::shared_ptr<ScreenCapture> ScreenCaptureManager::screen()
{
    if (!m_screen && m_makeScreen) {
        try {
            m_screen = m_makeScreen();
        } catch (const std::exception &e) {
            qCCritical(lcScreenCapture, "Screenshot capture failed: %s", e.what());
        }
    }
    return m_screen;
}

std::optional<QImage> ScreenCaptureManager::captureHalfSize(ScreenCapture &screen)
{
    const ShareableContent content = screen.shareableContent(false, true);
    if (content.displays.isEmpty())
        return std::nullopt;
    const ScreenDisplay &display = content.displays.first();
    const QImage pixels = screen.captureDisplay(display, false);
    if (pixels.isNull())
        throw ScreenCaptureError(ScreenCaptureError::Kind::Failed,
                                 QStringLiteral("The display gave no image."));
    return pixels.scaled(QSize(display.width() / 2, display.height() / 2), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
}

QCoro::Task<std::optional<QByteArray>> ScreenCaptureManager::captureScreenshot(int quality)
{
    const std::shared_ptr<ScreenCapture> service = screen();
    if (!service)
        co_return std::nullopt;
    auto work = [service = service, quality = quality] {
        const std::optional<QImage> image = captureHalfSize(*service);
        return image ? Shot{ImageCompressor::compressToJPEG(*image, quality), false} : Shot{std::nullopt, true};
    };
    Shot shot;
    try {
        shot = co_await runOffThread(work);
    } catch (const std::exception &e) {
        qCCritical(lcScreenCapture, "Screenshot capture failed: %s", e.what());
        co_return std::nullopt;
    }
    if (shot.noDisplay)
        qCCritical(lcScreenCapture, "No displays found");
    co_return shot.jpeg;
}

void ScreenCaptureManager::startPeriodicCapture(Loop loop)
{
    m_loop.request_stop();
    m_loop = std::stop_source();
    m_looping = true;
    const std::stop_token token = m_loop.get_token();
    auto running = run(std::move(loop), token);
    Q_UNUSED(running);
}

void ScreenCaptureManager::stopPeriodicCapture()
{
    m_loop.request_stop();
    m_looping = false;
}

bool ScreenCaptureManager::isCapturing() const
{
    return m_looping;
}

QCoro::Task<> ScreenCaptureManager::run(Loop loop, std::stop_token stop)
{
    QPointer<ScreenCaptureManager> self(this);
    const QPointer<SyncEngine> syncEngine(loop.syncEngine);
    // Never a loop that spins, nor a wait that overflows.
    const std::chrono::milliseconds wait =
        std::clamp(loop.interval, std::chrono::seconds(1), SettingsStore::maxTrackingInterval);
    while (!stop.stop_requested()) {
        const bool elapsed = co_await m_clock.sleep(wait, stop);
        if (!elapsed || stop.stop_requested() || !self)
            co_return;
        // Paused or signed out, nothing is taken: no pixels, no activity sample.
        if (!m_settings.screenshotsEnabled() || (loop.isPaused && loop.isPaused()) ||
            !m_settings.isConfigured())
            continue;

        const int quality = m_settings.screenshotQuality();
        const std::optional<QByteArray> jpeg = co_await captureScreenshot(quality);
        // A capture under way when the loop was stopped is still queued.
        if (!self)
            co_return;
        if (!jpeg)
            continue;

        ScreenshotUploadRequest request;
        request.sessionId = loop.sessionId;
        request.image = QString::fromLatin1(jpeg->toBase64());
        request.source = QStringLiteral("desktop_capture");
        request.url = QString();
        const int level = loop.sampleActivityLevel ? loop.sampleActivityLevel() : 0;
        request.activityLevel = level;
        request.appName = loop.currentAppName ? loop.currentAppName() : QString();
        request.captureTime = formatInternetDateTime(m_clock.now());
        if (!syncEngine)
            co_return;
        syncEngine->queueScreenshot(request);
        qCDebug(lcScreenCapture, "Queued screenshot, activity: %ld%%", long(level));
    }
}
