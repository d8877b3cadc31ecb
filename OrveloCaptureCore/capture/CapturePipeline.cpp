// The one road of every interactive screenshot: refuse a second capture, check the
// permission, count down, capture, recognise text or ask for a caption, keep it in
// the history, copy, flash, sound, and show the post-capture panel.

#include "annotation/SharedPNG.h"
#include "api/UserFacingMessage.h"
#include "capture/AIDescriptionService.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHelpers.h"
#include "capture/ClipboardPNG.h"
#include "capture/TextRecognizer.h"
#include "foundation/Clock.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/ScreenCapture.h"
#include "platform/X11ScreenFlash.h"
#include "settings/SettingsStore.h"
#include "shell/PermissionChecker.h"
#include "ui/LinuxWording.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <qcoro/qcorotimer.h>

namespace {

Q_LOGGING_CATEGORY(lcPipeline, "com.orvelo.capture.CaptureCoordinator")

using namespace std::chrono_literals;

constexpr auto finalPause = 150ms;
// Long enough for a repaint of this application's windows to reach the X server; real
// time, not the injected clock, as it waits on the event loop, not on the user.
constexpr auto settleBeforeReading = 30ms;

bool anyWindowOnScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return window->isVisible() && !window->isMinimized();
    });
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OrveloError &e) {
        return e.userFacingMessage();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

int CaptureCoordinator::countdownSeconds(double delay)
{
    if (!std::isfinite(delay))
        return 0;
    const qint64 n = CaptureHelpers::roundHalfAwayFromZero(delay);
    return n < 1 ? 0 : int(std::min<qint64>(n, 3600));
}

bool CaptureCoordinator::isPermissionRefusal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScreenCaptureError &e) {
        if (e.kind() == ScreenCaptureError::Kind::AccessDenied)
            return true;
        return e.userFacingMessage().toLower().contains(u"tcc");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what()).toLower().contains(u"tcc");
    } catch (...) {
        return false;
    }
}

QCoro::Task<> CaptureCoordinator::pause(std::chrono::milliseconds duration)
{
    // An early wake-up simply goes on.
    co_await m_services.clock.sleep(duration);
}

QCoro::Task<> CaptureCoordinator::runCountdown(int seconds)
{
    QPointer<CaptureCoordinator> self(this);
    std::unique_ptr<CountdownOverlay> overlay =
        m_surfaces.makeCountdownOverlay ? m_surfaces.makeCountdownOverlay() : nullptr;
    if (overlay)
        overlay->orderFront();
    for (int k = seconds; k >= 1; --k) {
        setCountdownRemaining(k);
        if (overlay)
            overlay->setCount(k);
        co_await pause(1000ms);
        if (!self)
            co_return;
    }
    if (overlay)
        overlay->orderOut();
    overlay.reset();
    setCountdownRemaining(std::nullopt);
    co_await pause(finalPause);
}

QCoro::Task<> CaptureCoordinator::performCapture(std::optional<double> delayOverride,
                                                 CaptureOperation operation)
{
    if (m_isCapturing)
        co_return;
    if (!m_services.permissions.isGranted(PermissionProbe::Permission::ScreenRecording)) {
        reportScreenRecordingMissing();
        co_return;
    }
    QPointer<CaptureCoordinator> self(this);
    setCapturing(true);
    setErrorMessage(std::nullopt);

    const double delay =
        delayOverride.value_or(double(m_services.settings.screenshotCountdownDuration()));
    if (const int seconds = countdownSeconds(delay); seconds >= 1) {
        co_await runCountdown(seconds);
        if (!self)
            co_return;
    }

    // Progress views go idle and are repainted on screen before the pixels are read;
    // with no window of ours on screen there is nothing to wait for.
    m_readingPixels = true;
    Q_EMIT isReadingPixelsChanged(true);
    if (anyWindowOnScreen()) {
        co_await QCoro::sleepFor(settleBeforeReading);
        if (!self)
            co_return;
    }
    std::optional<CaptureResult> captured;
    std::exception_ptr failure;
    try {
        captured = co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_readingPixels = false;
    Q_EMIT isReadingPixelsChanged(false);
    if (failure) {
        if (isPermissionRefusal(failure)) {
            setErrorMessage(permissionRefusedMessage);
            if (showScreenRecordingAlert())
                m_services.permissions.openSettings(PermissionProbe::Permission::ScreenRecording);
        } else {
            setErrorMessage(userFacingMessage(failure));
        }
        qCCritical(lcPipeline, "Capture failed: %s", qUtf8Printable(describe(failure)));
        setCapturing(false);
        co_return;
    }
    CaptureResult result = std::move(*captured);
    // Encoded once, on the thread pool, while text is read: the document, its preview
    // and the clipboard share these bytes.
    result.png = SharedPNG::encode(result.image, m_pngEncoder);

    if (m_services.settings.captureOCREnabled() && m_services.ocr) {
        const QStringList languages{QStringLiteral("en-US")};
        result.recognizedText = co_await m_services.ocr->extractAllText(result.image, languages);
        if (!self)
            co_return;
    }
    if (m_services.settings.aiDescriptionsEnabled() && m_services.captions &&
        (!result.recognizedText || result.recognizedText->isEmpty())) {
        result.recognizedText = co_await m_services.captions->describe(result.image);
        if (!self)
            co_return;
    }
    setLastCapture(result);
    // Offered at once; a paste that comes before the encoder is done is answered when it is.
    if (m_services.settings.captureAutoClipboard())
        copyToClipboard(result.png);

    // A capture whose file cannot be written is still copied and shown, so nothing is
    // lost; the menu says why it is missing from the history.
    try {
        const std::optional<QString> name =
            CaptureHistory::defaultScreenshotName(m_services.clock.now());
        co_await m_services.history.append(result, false, nullptr, name);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self)
            setErrorMessage(userFacingMessage(error));
        qCCritical(lcPipeline, "Capture failed: %s", qUtf8Printable(describe(error)));
    }
    if (!self)
        co_return;

    if (m_services.settings.captureFlashEnabled())
        flashScreen();
    if (m_services.settings.captureSoundEnabled())
        playCaptureSound();
    hideTransientUI();
    co_await pause(finalPause);
    if (!self)
        co_return;
    if (m_surfaces.presentPanel)
        m_surfaces.presentPanel(result);
    setCapturing(false);
}

void CaptureCoordinator::copyToClipboard(const QImage &image)
{
    if (image.isNull())
        return;
    copyToClipboard(SharedPNG::encode(image, m_pngEncoder));
}

void CaptureCoordinator::copyToClipboard(const std::shared_ptr<const SharedPNG> &png)
{
    ClipboardPNG::offer(png);
}

void CaptureCoordinator::playCaptureSound()
{
    // The desktop's sound theme names the shutter sound "screen-capture"; without a
    // player for it nothing is played.
    const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (!player.isEmpty())
        QProcess::startDetached(player, {QStringLiteral("--id=screen-capture")});
}

void CaptureCoordinator::hideTransientUI()
{
    // Open menus of this application close; document windows stay.
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
    if (m_surfaces.hideTransientUI)
        m_surfaces.hideTransientUI();
}

void CaptureCoordinator::reportScreenRecordingMissing()
{
    setErrorMessage(linuxWording(permissionRequiredMessage));
    m_permissionChecker->requestScreenRecording();
    if (m_surfaces.showPermissions)
        m_surfaces.showPermissions();
}

bool CaptureCoordinator::showScreenRecordingAlert()
{
    if (m_permissionAlert)
        return m_permissionAlert();
    QMessageBox alert(QMessageBox::Warning,
                      linuxWording(QStringLiteral("Screen Recording Permission Required")),
                      linuxWording(QStringLiteral("Screen Recording Permission Required")));
    alert.setInformativeText(linuxWording(QStringLiteral(
        "Orvelo Desktop needs Screen Recording permission to take screenshots.\n\n"
        "If you already granted it, the app's code signature may have changed after an update — "
        "the desktop resets this permission when the app is rebuilt.\n\n"
        "Fix: Open System Settings → Privacy & Security → Screen Recording, toggle Orvelo Desktop "
        "off "
        "then back on, and relaunch the app.")));
    QPushButton *open = alert.addButton(linuxWording(QStringLiteral("Open System Settings")),
                                        QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Dismiss"), QMessageBox::RejectRole);
    alert.setDefaultButton(open);
    alert.exec();
    return alert.clickedButton() == open;
}

void CaptureCoordinator::flashScreen()
{
    QScreen *screen = nullptr;
    if (QWidget *active = QApplication::activeWindow())
        screen = active->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal ratio = screen->devicePixelRatio();
    const QRect area = screen->geometry();
    const QRect pixels(QPointF(area.topLeft()).toPoint() * ratio, area.size() * ratio);
    flashScreenArea(pixels, 0.85, 120ms, 180ms);
}
