#include "capture/CaptureEntryPoints.h"

#include "api/UserFacingMessage.h"
#include "settings/SettingsStore.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureError.h"
#include "capture/CaptureHelpers.h"
#include "capture/ColorSampler.h"
#include "capture/RegionSelectorSession.h"
#include "capture/SaveToDisk.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/UserAppWindows.h"
#include "foundation/Clock.h"
#include "platform/PermissionProbe.h"
#include "ui/LinuxWording.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <coroutine>
#include <stop_token>
#include <utility>

using namespace std::chrono_literals;

namespace {

Q_LOGGING_CATEGORY(lcEntryPoints, "com.orvelo.capture.CaptureCoordinator")

// After a picker closes, the desktop needs a moment to repaint what it covered:
// without a compositing manager a window's pixels are read from the screen itself.
constexpr auto settleAfterPick = 150ms;

// The window a picker gave, answered once by whichever comes first: a pick, a cancel
// or the picker leaving the screen some other way. The waiting coroutine resumes from
// the event loop, never inside the picker's own calls, so its caller cannot re-enter
// the picker while it is closing or presenting another.
struct WindowPick
{
    std::optional<ScreenWindow> window;
    bool answered = false;
    std::coroutine_handle<> waiter;
};

void answerPick(const std::shared_ptr<WindowPick> &pick, std::optional<ScreenWindow> window)
{
    if (pick->answered)
        return;
    pick->answered = true;
    pick->window = std::move(window);
    QTimer::singleShot(0, QCoreApplication::instance(), [pick] {
        if (const std::coroutine_handle<> waiter = std::exchange(pick->waiter, {}))
            waiter.resume();
    });
}

struct WindowPickAwaiter
{
    std::shared_ptr<WindowPick> pick;
    bool await_ready() const noexcept { return pick->answered; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pick->waiter = waiter; }
    std::optional<ScreenWindow> await_resume() const { return pick->window; }
};

} // namespace

CaptureEntryPoints::CaptureEntryPoints(Services services, QObject *parent)
    : QObject(parent), m_services(services),
      m_sourcePicker(std::make_unique<SourcePickerOverlayController>()),
      m_saver(std::make_unique<SaveToDisk>(services.clock)),
      m_colorSampler(std::make_unique<ColorSampler>())
{
}

CaptureEntryPoints::~CaptureEntryPoints() = default;

void CaptureEntryPoints::install()
{
    m_services.coordinator.setInteractiveCaptures(interactiveCaptures());
    QPointer<CaptureEntryPoints> self(this);
    m_services.coordinator.setWindowPicker([self] {
        if (self)
            self->pickAndCaptureWindow();
    });
}

InteractiveCaptures CaptureEntryPoints::interactiveCaptures()
{
    // Each starts its work and returns; the work holds this object weakly.
    QPointer<CaptureEntryPoints> self(this);
    InteractiveCaptures captures;
    captures.captureRegionInteractive = [self] {
        if (self)
            self->captureRegionInteractive();
    };
    captures.captureRegionAndCopy = [self] {
        if (self)
            self->captureRegionAndCopy();
    };
    captures.captureRegionAndSave = [self] {
        if (self)
            self->captureRegionAndSave();
    };
    captures.restoreLastCapture = [self] {
        if (self)
            self->restoreLastCapture();
    };
    return captures;
}

// Screens and regions

CaptureEntryPoints::ScreenLayout CaptureEntryPoints::currentScreenLayout()
{
    ScreenLayout layout;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        layout.screens.append(screen->geometry());
    if (const qsizetype primary = screens.indexOf(QGuiApplication::primaryScreen()); primary >= 0)
        layout.primary = primary;
    if (!screens.isEmpty())
        layout.pointer = QCursor::pos();
    return layout;
}

std::optional<CaptureEntryPoints::RegionTarget>
CaptureEntryPoints::regionTarget(const QRectF &rect, const ScreenLayout &layout,
                                 const QList<ScreenDisplay> &displays)
{
    if (layout.screens.isEmpty() || displays.isEmpty())
        return std::nullopt;
    std::optional<qsizetype> index;
    for (qsizetype i = 0; i < layout.screens.size() && !index; ++i) {
        if (QRectF(layout.screens.at(i)).intersects(rect))
            index = i;
    }
    for (qsizetype i = 0; i < layout.screens.size() && !index && layout.pointer; ++i) {
        if (layout.screens.at(i).contains(*layout.pointer))
            index = i;
    }
    if (!index && layout.primary && *layout.primary < layout.screens.size())
        index = layout.primary;
    const QRect screen = layout.screens.at(index.value_or(0));

    const ScreenDisplay *display = nullptr;
    for (const ScreenDisplay &candidate : displays) {
        if (candidate.frame == screen) {
            display = &candidate;
            break;
        }
    }
    for (qsizetype i = 0; i < displays.size() && !display; ++i) {
        if (QRectF(displays.at(i).frame).intersects(rect))
            display = &displays.at(i);
    }
    if (!display)
        display = &displays.first();
    return RegionTarget{*display, CaptureHelpers::displayLocalRect(rect, QRectF(screen))};
}

QCoro::Task<std::optional<QRectF>> CaptureEntryPoints::selectRegion()
{
    if (m_selectRegion)
        co_return co_await m_selectRegion();
    co_return co_await selectRegionSnappingToWindows(m_services.coordinator.engine());
}

QCoro::Task<std::optional<QRectF>> CaptureEntryPoints::selectRegionSnappingToWindows(CaptureEngine &engine)
{
    RegionSelectorSession session;
    session.setSnapFrameSource([engine = &engine]() -> QCoro::Task<QList<QRect>> {
        const ShareableContent content = co_await engine->shareableContent(false, true);
        QList<QRect> frames;
        for (const ScreenWindow &window : content.windows)
            frames.append(window.frame);
        co_return frames;
    });
    session.setStillImageSource([engine = &engine](QRect area) { return engine->captureScreenArea(area); });
    co_return co_await session.select();
}

QCoro::Task<std::optional<CaptureEntryPoints::RegionTarget>>
CaptureEntryPoints::resolveRegion(QRectF rect)
{
    QPointer<CaptureEntryPoints> self(this);
    CaptureCoordinator &coordinator = m_services.coordinator;
    QList<ScreenDisplay> displays;
    try {
        displays = co_await coordinator.engine().listDisplays();
    } catch (const std::exception &error) {
        if (self)
            coordinator.setErrorMessage(userFacingMessage(error));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    const ScreenLayout layout = m_screenLayout ? m_screenLayout() : currentScreenLayout();
    std::optional<RegionTarget> target = regionTarget(rect, layout, displays);
    if (!target)
        coordinator.setErrorMessage(CaptureError::noDisplayFound().userFacingMessage());
    co_return target;
}

bool CaptureEntryPoints::preflightScreenRecording()
{
    if (m_services.permissions.isGranted(PermissionProbe::Permission::ScreenRecording))
        return true;
    // The request and the window come after the caller has given up on the capture.
    QPointer<CaptureCoordinator> coordinator(&m_services.coordinator);
    m_services.coordinator.setErrorMessage(linuxWording(CaptureCoordinator::permissionRequiredMessage));
    QTimer::singleShot(0, this, [coordinator] {
        if (coordinator)
            coordinator->reportScreenRecordingMissing();
    });
    return false;
}

// Region captures

QCoro::Task<> CaptureEntryPoints::captureRegionInteractive()
{
    QPointer<CaptureEntryPoints> self(this);
    // Only what the capture was started from gives way: menus, transient panels and the
    // panel a closer is given for. The main window and editor windows stay where they
    // are (on a desktop without a tray, closing the main window would end the application).
    if (m_closeKeyWindow)
        m_closeKeyWindow();
    m_services.coordinator.hideTransientUI();
    const std::optional<QRectF> rect = co_await selectRegion();
    if (!self || !rect)
        co_return;
    const std::optional<RegionTarget> target = co_await resolveRegion(*rect);
    if (!self || !target)
        co_return;
    // captureRegion remembers the region before the pipeline runs.
    co_await m_services.coordinator.captureRegion(target->localRect, target->display);
}

QCoro::Task<std::optional<QImage>> CaptureEntryPoints::captureRegionImage()
{
    QPointer<CaptureEntryPoints> self(this);
    if (!preflightScreenRecording())
        co_return std::nullopt;
    const std::optional<QRectF> rect = co_await selectRegion();
    if (!self || !rect)
        co_return std::nullopt;
    const std::optional<RegionTarget> target = co_await resolveRegion(*rect);
    if (!self || !target)
        co_return std::nullopt;
    CaptureCoordinator &coordinator = m_services.coordinator;
    coordinator.setLastCapturedRegion(
        CaptureCoordinator::CapturedRegion{target->localRect, target->display});
    try {
        QImage image =
            co_await coordinator.engine().captureRegion(target->localRect, target->display);
        co_return image;
    } catch (const std::exception &error) {
        if (self)
            coordinator.setErrorMessage(userFacingMessage(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> CaptureEntryPoints::captureRegionData()
{
    const std::optional<QImage> image = co_await captureRegionImage();
    if (!image)
        co_return std::nullopt;
    co_return co_await CaptureHelpers::pngDataOffThread(*image);
}

QCoro::Task<std::optional<QByteArray>> CaptureEntryPoints::captureFullScreenData()
{
    QPointer<CaptureEntryPoints> self(this);
    if (!preflightScreenRecording())
        co_return std::nullopt;
    CaptureCoordinator &coordinator = m_services.coordinator;
    CaptureEngine *engine = &coordinator.engine();
    // The display under the pointer now, as the full-screen capture settles it.
    const std::optional<QPoint> pointer = engine->screen().pointerPosition();
    QList<ScreenDisplay> displays;
    try {
        displays = co_await engine->listDisplays();
    } catch (const std::exception &error) {
        if (self)
            coordinator.setErrorMessage(userFacingMessage(error));
        co_return std::nullopt;
    }
    if (!self || displays.isEmpty())
        co_return std::nullopt;
    std::optional<ScreenDisplay> display;
    if (pointer)
        display = CaptureHelpers::displayContaining(displays, QPointF(*pointer));
    const ScreenDisplay chosen = display.value_or(displays.first());
    try {
        const QImage image = co_await engine->captureDisplay(chosen);
        co_return co_await CaptureHelpers::pngDataOffThread(image);
    } catch (const std::exception &error) {
        if (self)
            coordinator.setErrorMessage(userFacingMessage(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> CaptureEntryPoints::captureWindowData()
{
    QPointer<CaptureEntryPoints> self(this);
    if (!preflightScreenRecording())
        co_return std::nullopt;
    CaptureCoordinator &coordinator = m_services.coordinator;
    CaptureEngine *engine = &coordinator.engine();
    ShareableContent content;
    try {
        content = co_await engine->shareableContent(true, true);
    } catch (...) {
        // An empty picker: the user can only cancel.
    }
    if (!self)
        co_return std::nullopt;

    auto pick = std::make_shared<WindowPick>();
    SourcePickerOverlay overlay;
    overlay.prompt = QStringLiteral("Select the window you want to capture");
    overlay.verb = QStringLiteral("Capture");
    overlay.kind = SourcePickerKind::Window;
    overlay.windows = userAppWindows(content.windows);
    // The answer comes before close(), whose onClosed would otherwise answer first.
    overlay.onWindow = [self = self, pick = pick](const ScreenWindow &window) {
        answerPick(pick, window);
        if (self)
            self->m_sourcePicker->close();
    };
    overlay.onCancel = [self = self, pick = pick] {
        answerPick(pick, std::nullopt);
        if (self)
            self->m_sourcePicker->close();
    };
    overlay.onClosed = [pick = pick] { answerPick(pick, std::nullopt); };
    m_sourcePicker->present(std::move(overlay));
    // Named, as are the sleep's arguments: GCC 12 mishandles temporaries with
    // destructors in co_await expressions.
    WindowPickAwaiter answer{pick};
    const std::optional<ScreenWindow> window = co_await answer;
    if (!self || !window)
        co_return std::nullopt;

    Clock &clock = m_services.clock;
    const std::stop_token noStop;
    co_await clock.sleep(settleAfterPick, noStop);
    if (!self)
        co_return std::nullopt;
    try {
        const QImage image = co_await engine->captureWindow(*window);
        co_return co_await CaptureHelpers::pngDataOffThread(image);
    } catch (const std::exception &error) {
        if (self)
            coordinator.setErrorMessage(userFacingMessage(error));
    }
    co_return std::nullopt;
}

QCoro::Task<> CaptureEntryPoints::captureRegionAndCopy()
{
    QPointer<CaptureEntryPoints> self(this);
    const std::optional<QImage> image = co_await captureRegionImage();
    if (!self || !image)
        co_return;
    CaptureCoordinator &coordinator = m_services.coordinator;
    coordinator.copyToClipboard(*image);
    coordinator.setLastCapture(CaptureResult{QUuid::createUuid(), *image,
                                             CaptureSource::custom(QStringLiteral("Area & Copy")),
                                             m_services.clock.now(), std::nullopt});
    if (m_services.settings.captureSoundEnabled())
        coordinator.playCaptureSound();
}

QCoro::Task<> CaptureEntryPoints::captureRegionAndSave()
{
    QPointer<CaptureEntryPoints> self(this);
    const std::optional<QImage> image = co_await captureRegionImage();
    if (!self || !image)
        co_return;
    m_services.coordinator.setLastCapture(CaptureResult{
        QUuid::createUuid(), *image, CaptureSource::custom(QStringLiteral("Area & Save")),
        m_services.clock.now(), std::nullopt});
    saveToDisk(*image);
}

void CaptureEntryPoints::restoreLastCapture()
{
    CaptureCoordinator &coordinator = m_services.coordinator;
    const std::optional<CaptureResult> last = coordinator.lastCapture();
    if (!last) {
        coordinator.setErrorMessage(noCaptureToRestoreMessage);
        return;
    }
    if (m_openEditor)
        m_openEditor(*last, std::nullopt);
}

// Pickers

void CaptureEntryPoints::captureAfterPick(
    std::function<QCoro::Task<>(CaptureCoordinator &)> capture)
{
    auto run = [](QPointer<CaptureEntryPoints> self,
                  std::function<QCoro::Task<>(CaptureCoordinator &)> capture) -> QCoro::Task<> {
        Clock &clock = self->m_services.clock;
        co_await clock.sleep(settleAfterPick);
        if (!self)
            co_return;
        co_await capture(self->m_services.coordinator);
        if (self)
            Q_EMIT self->pickedCaptureFinished();
    };
    QPointer<CaptureEntryPoints> self(this);
    run(self, std::move(capture));
}

QCoro::Task<> CaptureEntryPoints::pickAndCaptureScreen()
{
    QPointer<CaptureEntryPoints> self(this);
    CaptureCoordinator &coordinator = m_services.coordinator;
    QList<ScreenDisplay> displays;
    try {
        displays = co_await coordinator.engine().listDisplays();
    } catch (...) {
        // Falls back to the full-screen capture, which reports what went wrong.
    }
    if (!self)
        co_return;
    coordinator.setAvailableDisplays(displays);
    if (displays.size() < 2) {
        const std::optional<double> noOverride;
        co_await coordinator.captureFullScreen(noOverride);
        co_return;
    }
    SourcePickerOverlay overlay;
    overlay.prompt = QStringLiteral("Select the monitor you want to capture");
    overlay.verb = QStringLiteral("Capture");
    overlay.kind = SourcePickerKind::Display;
    overlay.displays = displays;
    overlay.onDisplay = [self = self](const ScreenDisplay &display) {
        if (!self)
            return;
        self->m_sourcePicker->close();
        self->captureAfterPick(
            [display = display](CaptureCoordinator &c) { return c.captureDisplay(display); });
    };
    overlay.onCancel = [self = self] {
        if (self)
            self->m_sourcePicker->close();
    };
    m_sourcePicker->present(std::move(overlay));
}

QCoro::Task<> CaptureEntryPoints::pickAndCaptureWindow()
{
    QPointer<CaptureEntryPoints> self(this);
    ShareableContent content;
    try {
        content = co_await m_services.coordinator.engine().shareableContent(true, true);
    } catch (...) {
        // An empty picker: the user can only cancel.
    }
    if (!self)
        co_return;
    SourcePickerOverlay overlay;
    overlay.prompt = QStringLiteral("Select the window you want to capture");
    overlay.verb = QStringLiteral("Capture");
    overlay.kind = SourcePickerKind::Window;
    overlay.windows = userAppWindows(content.windows);
    overlay.onWindow = [self = self](const ScreenWindow &window) {
        if (!self)
            return;
        self->m_sourcePicker->close();
        self->captureAfterPick(
            [window = window](CaptureCoordinator &c) { return c.captureWindow(window); });
    };
    overlay.onCancel = [self = self] {
        if (self)
            self->m_sourcePicker->close();
    };
    m_sourcePicker->present(std::move(overlay));
}

QCoro::Task<> CaptureEntryPoints::pickAndCaptureApplication()
{
    QPointer<CaptureEntryPoints> self(this);
    const QList<PickerApp> apps =
        co_await CaptureCoordinator::listApplications(m_services.coordinator.engine());
    if (!self)
        co_return;
    SourcePickerOverlay overlay;
    overlay.prompt = QStringLiteral("Select the application you want to capture");
    overlay.verb = QStringLiteral("Capture");
    overlay.kind = SourcePickerKind::Application;
    overlay.apps = apps;
    overlay.onApplication = [self = self](const ScreenApplication &app) {
        if (!self)
            return;
        self->m_sourcePicker->close();
        self->captureAfterPick(
            [app = app](CaptureCoordinator &c) { return c.captureApplication(app); });
    };
    overlay.onCancel = [self = self] {
        if (self)
            self->m_sourcePicker->close();
    };
    m_sourcePicker->present(std::move(overlay));
}

// Save and sample

void CaptureEntryPoints::saveToDisk(const QImage &image)
{
    m_saver->save(image);
}

void CaptureEntryPoints::sampleColor()
{
    QPointer<CaptureEntryPoints> self(this);
    auto done = [self](std::optional<QColor> color) {
        if (!color)
            return;
        const QString text = ColorSampler::colorText(*color);
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        if (!self)
            return;
        qCInfo(lcEntryPoints, "Color sampled: %s", qUtf8Printable(text));
        Q_EMIT self->colorCopied(text);
    };
    if (m_pickColor)
        m_pickColor(done);
    else
        m_colorSampler->start(done);
}
