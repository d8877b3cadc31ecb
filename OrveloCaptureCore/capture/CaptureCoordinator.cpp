#include "capture/CaptureCoordinator.h"

#include "shell/PermissionChecker.h"
#include "settings/SettingsStore.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureError.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcCoordinator, "com.orvelo.capture.CaptureCoordinator")

CaptureResult takenNow(QImage image, CaptureSource source)
{
    return CaptureResult{QUuid::createUuid(), std::move(image), std::move(source),
                         QDateTime::currentDateTimeUtc(), std::nullopt};
}

// One image that `grab` takes and files under `source`. What `grab` reads is held in
// it, so the caller's arguments may go while the countdown runs. Callers bind the
// result to a name before awaiting with it: GCC 12 may destroy a temporary argument of
// an awaited coroutine twice.
template <typename Grab>
CaptureCoordinator::CaptureOperation grabOperation(Grab grab, CaptureSource source)
{
    return [grab = std::move(grab), source = std::move(source)]() -> QCoro::Task<CaptureResult> {
        QImage image = co_await grab();
        co_return takenNow(std::move(image), source);
    };
}

} // namespace

CaptureCoordinator::CaptureCoordinator(Services services, QObject *parent)
    : QObject(parent), m_services(services),
      m_permissionChecker(std::make_unique<PermissionChecker>(services.permissions))
{
    if (m_services.hotkeys) {
        m_services.hotkeys->migrateAddScreenshotDefaultIfNeeded();
        registerHotkeys();
        m_services.notifications.observe(HotkeyNotifications::hotkeyBindingsChanged, this, [this](const QVariantMap &) {
            QMetaObject::invokeMethod(this, [this] { registerHotkeys(); }, Qt::QueuedConnection);
        });
        // A part that starts or stops acting on a shortcut's request changes what is bound.
        connect(&m_services.notifications, &NotificationCenter::observersChanged, this, [this](const QString &name) {
            if (HotkeyNotifications::isShortcutRequest(name))
                QMetaObject::invokeMethod(this, [this] { registerHotkeys(); }, Qt::QueuedConnection);
        });
    }
}

CaptureCoordinator::~CaptureCoordinator()
{
    if (m_mouseHighlight)
        m_mouseHighlight->stop();
    if (m_keystrokeDisplay)
        m_keystrokeDisplay->stop();
}

// Observable state: an equal value is stored silently.

void CaptureCoordinator::setCapturing(bool capturing)
{
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged(capturing);
}

void CaptureCoordinator::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void CaptureCoordinator::setCountdownRemaining(std::optional<int> count)
{
    if (m_countdownRemaining == count)
        return;
    m_countdownRemaining = count;
    Q_EMIT countdownRemainingChanged();
}

void CaptureCoordinator::setLastCapture(std::optional<CaptureResult> capture)
{
    m_lastCapture = std::move(capture);
    Q_EMIT lastCaptureChanged();
}

void CaptureCoordinator::setLastCapturedRegion(std::optional<CapturedRegion> region)
{
    m_lastCapturedRegion = std::move(region);
    Q_EMIT lastCapturedRegionChanged();
}

void CaptureCoordinator::setAvailableDisplays(QList<ScreenDisplay> displays)
{
    if (m_availableDisplays == displays)
        return;
    m_availableDisplays = std::move(displays);
    Q_EMIT availableDisplaysChanged();
}

void CaptureCoordinator::setComposerCaptureActive(bool active)
{
    if (m_composerCaptureActive == active)
        return;
    m_composerCaptureActive = active;
    Q_EMIT composerCaptureActiveChanged(active);
}

void CaptureCoordinator::setInlineEditorEntryID(std::optional<QUuid> id)
{
    if (m_inlineEditorEntryID == id)
        return;
    m_inlineEditorEntryID = id;
    Q_EMIT inlineEditorEntryIDChanged();
}

// Entry points

QCoro::Task<> CaptureCoordinator::captureFullScreen(std::optional<double> delayOverride)
{
    const std::optional<double> delay = delayOverride;
    // The display under the pointer is settled now; the display list is read when the
    // capture runs, after the countdown.
    const std::optional<QPoint> pointer = m_services.engine.screen().pointerPosition();
    CaptureEngine *engine = &m_services.engine;
    CaptureOperation operation = [engine, pointer]() -> QCoro::Task<CaptureResult> {
        const QList<ScreenDisplay> displays = co_await engine->listDisplays();
        if (displays.isEmpty())
            throw CaptureError::noDisplayFound();
        std::optional<ScreenDisplay> display;
        if (pointer)
            display = CaptureHelpers::displayContaining(displays, QPointF(*pointer));
        const ScreenDisplay chosen = display.value_or(displays.first());
        QImage image = co_await engine->captureDisplay(chosen);
        co_return takenNow(std::move(image), CaptureSource::fullDisplay(chosen));
    };
    co_await performCapture(delay, operation);
}

QCoro::Task<> CaptureCoordinator::captureDisplay(const ScreenDisplay &display)
{
    CaptureEngine *engine = &m_services.engine;
    const CaptureOperation operation =
        grabOperation([engine, display] { return engine->captureDisplay(display); },
                      CaptureSource::fullDisplay(display));
    co_await performCapture(std::nullopt, operation);
}

QCoro::Task<> CaptureCoordinator::captureWindow(const ScreenWindow &window)
{
    CaptureEngine *engine = &m_services.engine;
    const CaptureOperation operation = grabOperation(
        [engine, window] { return engine->captureWindow(window); }, CaptureSource::window(window));
    co_await performCapture(std::nullopt, operation);
}

QCoro::Task<> CaptureCoordinator::captureApplication(const ScreenApplication &application)
{
    CaptureEngine *engine = &m_services.engine;
    const CaptureOperation operation =
        grabOperation([engine, application] { return engine->captureApplication(application); },
                      CaptureSource::custom(QStringLiteral("App: ") + application.applicationName));
    co_await performCapture(std::nullopt, operation);
}

QCoro::Task<> CaptureCoordinator::captureRegion(const QRectF &localRect, const ScreenDisplay &display)
{
    const CapturedRegion region{localRect, display};
    setLastCapturedRegion(region);
    CaptureEngine *engine = &m_services.engine;
    const CaptureOperation operation = grabOperation(
        [engine, region] { return engine->captureRegion(region.rect, region.display); },
        CaptureSource::region(region.rect, region.display));
    co_await performCapture(std::nullopt, operation);
}

QCoro::Task<> CaptureCoordinator::capturePreviousRegion()
{
    const std::optional<double> noDelay;
    if (!m_lastCapturedRegion) {
        co_await captureFullScreen(noDelay);
        co_return;
    }
    const CapturedRegion region = *m_lastCapturedRegion;
    CaptureEngine *engine = &m_services.engine;
    const CaptureOperation operation = grabOperation(
        [engine, region] { return engine->captureRegion(region.rect, region.display); },
        CaptureSource::previousRegion(region.rect, region.display));
    co_await performCapture(noDelay, operation);
}

QCoro::Task<> CaptureCoordinator::refreshWindowList()
{
    QPointer<CaptureCoordinator> self(this);
    try {
        QList<ScreenWindow> windows = co_await m_services.engine.listCapturableWindows();
        if (self && windows != self->m_availableWindows) {
            self->m_availableWindows = std::move(windows);
            Q_EMIT self->availableWindowsChanged();
        }
    } catch (const std::exception &error) {
        qCCritical(lcCoordinator, "Failed to list windows: %s", error.what());
    }
}

QCoro::Task<QList<PickerApp>> CaptureCoordinator::listApplications(CaptureEngine &engine)
{
    ShareableContent content;
    try {
        content = co_await engine.shareableContent(false, true);
    } catch (...) {
        co_return QList<PickerApp>();
    }
    co_return CaptureHelpers::pickerApplications(content);
}

// Presentation toggles

void CaptureCoordinator::toggle(bool &enabled, std::unique_ptr<TrackingOverlay> &overlay,
                                const std::function<std::unique_ptr<TrackingOverlay>()> &factory,
                                void (CaptureCoordinator::*changed)(bool))
{
    if (enabled) {
        if (overlay)
            overlay->stop();
        overlay.reset();
        enabled = false;
    } else {
        overlay = factory ? factory() : nullptr;
        if (overlay)
            overlay->start();
        enabled = true;
    }
    Q_EMIT(this->*changed)(enabled);
}

void CaptureCoordinator::toggleMouseHighlight()
{
    toggle(m_mouseHighlightEnabled, m_mouseHighlight, m_surfaces.makeMouseHighlight,
           &CaptureCoordinator::mouseHighlightEnabledChanged);
}

void CaptureCoordinator::toggleKeystrokeDisplay()
{
    toggle(m_keystrokeDisplayEnabled, m_keystrokeDisplay, m_surfaces.makeKeystrokeDisplay,
           &CaptureCoordinator::keystrokeDisplayEnabledChanged);
}

// Save chain

QCoro::Task<> CaptureCoordinator::enqueueSave(std::function<QCoro::Task<>()> operation)
{
    auto job = [operation = std::move(operation)]() -> QCoro::Task<> {
        try {
            co_await operation();
        } catch (const std::exception &error) {
            // Editors report their own failures; the chain goes on with the next save.
            qCWarning(lcCoordinator, "Queued save failed: %s", error.what());
        }
    };
    co_await m_saveChain.run(job);
}

void CaptureCoordinator::flushPendingEdits()
{
    if (m_surfaces.flushEditors)
        m_surfaces.flushEditors();
}

QCoro::Task<> CaptureCoordinator::waitForPendingSaves()
{
    auto tail = []() -> QCoro::Task<> { co_return; };
    co_await m_saveChain.run(tail);
}

// Hotkeys

void CaptureCoordinator::startTask(std::function<QCoro::Task<>(CaptureCoordinator &)> work)
{
    // Queued on the event loop, so the key handler returns at once; dropped when the
    // coordinator is gone by then.
    auto held = std::make_shared<std::function<QCoro::Task<>(CaptureCoordinator &)>>(std::move(work));
    QMetaObject::invokeMethod(
        this,
        [this, held] {
            // The work may be a coroutine lambda with captures: its closure must live
            // until the coroutine ends, so this frame keeps it.
            [](std::shared_ptr<std::function<QCoro::Task<>(CaptureCoordinator &)>> work,
               CaptureCoordinator *self) -> QCoro::Task<> { co_await (*work)(*self); }(held, this);
        },
        Qt::QueuedConnection);
}

void CaptureCoordinator::registerGated(const HotkeyCombo &combo, std::function<void()> action)
{
    m_services.hotkeys->bind(combo, [this, action = std::move(action)] {
        Q_ASSERT(thread() == QThread::currentThread());
        if (m_signedInGate && !m_signedInGate())
            return;
        action();
    });
}

void CaptureCoordinator::registerHotkeys()
{
    HotkeyBindingTable *table = m_services.hotkeys;
    if (!table)
        return;
    table->removeAllBindings();

    NotificationCenter &center = m_services.notifications;
    const auto composerOr = [this](ComposerCaptureKind kind, std::function<QCoro::Task<>(CaptureCoordinator &)> own) {
        return [this, kind, own] {
            startTask([kind, own](CaptureCoordinator &self) -> QCoro::Task<> {
                if (self.m_composerCaptureActive) {
                    self.m_services.notifications.post(HotkeyNotifications::composerCaptureRequested,
                                                       {{composerCaptureKindKey, int(kind)}});
                    co_return;
                }
                co_await own(self);
            });
        };
    };
    const auto interactive = [this](std::function<void()> InteractiveCaptures::*entry) {
        return [this, entry] {
            startTask([entry](CaptureCoordinator &self) -> QCoro::Task<> {
                if (const auto &run = self.m_interactive.*entry)
                    run();
                co_return;
            });
        };
    };
    const auto post = [&center](const QString &name) { return [&center, name] { center.post(name); }; };

    // A row either acts itself or posts a request for another part of the application;
    // a request's shortcut is taken from the desktop only while something observes it.
    struct Row
    {
        HotkeyAction action;
        bool gated;
        std::function<void()> handler;
        QString request = {};
    };
    const QList<Row> rows = {
        {HotkeyAction::CaptureFullScreen, true,
         composerOr(ComposerCaptureKind::FullScreen,
                    [](CaptureCoordinator &self) { return self.captureFullScreen(std::nullopt); })},
        {HotkeyAction::CaptureRegion, true,
         composerOr(ComposerCaptureKind::Region,
                    [](CaptureCoordinator &self) -> QCoro::Task<> {
                        if (self.m_interactive.captureRegionInteractive)
                            self.m_interactive.captureRegionInteractive();
                        co_return;
                    })},
        {HotkeyAction::CaptureWindow, true,
         composerOr(ComposerCaptureKind::Window,
                    [](CaptureCoordinator &self) -> QCoro::Task<> {
                        // The window picker, as in the menus; the list alone without it.
                        if (self.m_windowPicker) {
                            self.m_windowPicker();
                            co_return;
                        }
                        co_await self.refreshWindowList();
                    })},
        {HotkeyAction::AddScreenshot, true, {}, HotkeyNotifications::composerAddScreenshotRequested},
        {HotkeyAction::CapturePreviousArea, true,
         [this] { startTask([](CaptureCoordinator &self) { return self.capturePreviousRegion(); }); }},
        {HotkeyAction::CaptureAreaCopy, true, interactive(&InteractiveCaptures::captureRegionAndCopy)},
        {HotkeyAction::CaptureAreaSave, true, interactive(&InteractiveCaptures::captureRegionAndSave)},
        {HotkeyAction::SelfTimer, true,
         [this] {
             startTask([](CaptureCoordinator &self) {
                 const double delay = std::max(5, self.m_services.settings.screenshotCountdownDuration());
                 return self.captureFullScreen(delay);
             });
         }},
        {HotkeyAction::RestoreLastCapture, true, interactive(&InteractiveCaptures::restoreLastCapture)},
        {HotkeyAction::RecordScreen, false, {}, HotkeyNotifications::recordScreenRequested},
        {HotkeyAction::RecordRegion, false, {}, HotkeyNotifications::recordRegionRequested},
        {HotkeyAction::RecordApplication, false, {}, HotkeyNotifications::recordApplicationRequested},
        {HotkeyAction::StopRecording, false, {}, HotkeyNotifications::stopRecordingRequested},
        {HotkeyAction::AllInOne, false, {}, HotkeyNotifications::showQuickToolbarRequested},
        {HotkeyAction::ToggleDesktopIcons, false, {}, HotkeyNotifications::toggleDesktopIconsRequested},
    };
    for (const Row &row : rows) {
        const HotkeyCombo combo = table->combo(row.action);
        if (!combo.isBound())
            continue;
        if (!row.request.isEmpty() && !center.hasObservers(row.request))
            continue;
        const std::function<void()> handler = row.request.isEmpty() ? row.handler : post(row.request);
        if (row.gated)
            registerGated(combo, handler);
        else
            table->bind(combo, handler);
    }
}
