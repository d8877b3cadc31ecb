#include "app/CaptureServices.h"

#include "account/AuthGate.h"
#include "capture/CaptureEditors.h"
#include "api/OdooAPIClient.h"
#include "shell/DocsLinks.h"
#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "settings/SettingsStore.h"
#include "app/StatusItem.h"
#include "capture/AIDescriptionService.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureEntryPoints.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/CaptureSurfaces.h"
#include "capture/PinnedCapturePanel.h"
#include "capture/HotkeyNotifications.h"
#include "capture/PostCapturePanel.h"
#include "capture/QuickAccessToolbar.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Clock.h"
#include "history/CaptureGalleryActions.h"
#include "history/CaptureHistory.h"
#include "history/CaptureHistoryView.h"
#include "history/CaptureHistoryWindowController.h"
#include "platform/AccessibilityFocusWatcher.h"
#include "platform/PermissionProbe.h"
#include "shell/PermissionChecker.h"
#include "shell/PermissionSetupView.h"
#include "platform/ScreenCapture.h"
#include "platform/PulseAudioCapture.h"
#include "platform/CameraSource.h"
#include "recording/CameraCaptureController.h"
#include "recording/CountdownOverlayWindow.h"
#include "recording/KeystrokeDisplayWindow.h"
#include "recording/ScreenOverlayWindow.h"
#include "screenrecording/RecordingControlsWindow.h"
#include "screenrecording/RecordingCoordinator.h"
#include "screenrecording/RecordingTargets.h"
#include "tours/OCREngine.h"

#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

CaptureServices::CaptureServices(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    SettingsStore &settings = *m_deps.settings;
    NotificationCenter &notifications = *m_deps.notifications;

    m_clock = std::make_unique<SystemClock>();
    m_permissions = makeSystemPermissionProbe();
    m_permissionChecker = std::make_unique<PermissionChecker>(*m_permissions);
    m_captionClient = m_deps.makeAPIClient();
    m_captions = std::make_unique<AIDescriptionService>(*m_captionClient, *m_clock);
    m_ocr = std::make_unique<OCREngine>();
    const std::shared_ptr<ScreenCapture> screen = makeX11ScreenCapture();
    m_engine = std::make_unique<CaptureEngine>(screen);
    m_history = std::make_unique<CaptureHistory>(settings, notifications);
    m_hotkeys = std::make_unique<CaptureHotkeyManager>(*m_deps.defaults, notifications);

    m_coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Services{
        settings, *m_engine, *m_history, *m_clock, *m_permissions, notifications, m_captions.get(),
        m_ocr.get(), m_hotkeys.get()});
    if (AuthGate *gate = m_deps.gate) {
        m_coordinator->setSignedInGate(
            [gate] { return gate->ensureLoggedIn(AuthGate::Reason::capture); });
    }

    m_editors = std::make_unique<CaptureEditors>(*m_coordinator, *m_clock);
    m_editors->setPinnedPanelFactory(
        [](const CaptureResult &result) -> QWidget * { return new FloatingPanelWindow(result); });

    m_entryPoints = std::make_unique<CaptureEntryPoints>(CaptureEntryPoints::Services{
        *m_coordinator, settings, *m_clock, *m_permissions});
    m_entryPoints->setAnnotationEditorOpener(
        [editors = m_editors.get()](const CaptureResult &result, std::optional<QUuid> entryID) {
            editors->openAnnotationEditor(result, entryID);
        });
    m_entryPoints->install();

    CaptureEditors *editors = m_editors.get();
    CaptureEntryPoints *entry = m_entryPoints.get();
    m_hud = std::make_unique<CaptureHUDWindow>(
        *m_clock, CaptureHUDActions{
                      [editors](const CaptureResult &result) { editors->openAnnotationEditor(result); },
                      [entry](const QImage &image) { entry->saveToDisk(image); },
                      [editors](const CaptureResult &result) { editors->pinToScreen(result); },
                      {}});
    m_historyWindow = std::make_unique<CaptureHistoryWindowController>(
        editors->galleryActions([entry](const QImage &image) { entry->saveToDisk(image); }));

    CaptureSurfaces surfaces;
    surfaces.presentPanel = [hud = m_hud.get()](const CaptureResult &result) { hud->present(result); };
    surfaces.hideTransientUI = [hud = m_hud.get()] { hud->close(); };
    surfaces.flushEditors = [editors] { editors->flushAll(); };
    surfaces.showPermissions = [this] { openPermissionWindow(); };
    surfaces.makeCountdownOverlay = [] { return std::make_unique<CountdownOverlayWindow>(); };
    if (InputEventSource *input = m_deps.input) {
        surfaces.makeMouseHighlight = [input, clock = m_clock.get()]() -> std::unique_ptr<TrackingOverlay> {
            return std::make_unique<ScreenOverlayWindow>(*input, *clock);
        };
        // One watcher of the focused field for every keystroke panel: it already knows
        // the focus when the panel is switched on again.
        surfaces.makeKeystrokeDisplay = [this, input]() -> std::unique_ptr<TrackingOverlay> {
            if (!m_focusWatcher) {
                m_focusWatcher = std::make_shared<AccessibilityFocusWatcher>();
                m_focusWatcher->start();
            }
            return std::make_unique<KeystrokeDisplayWindow>(*input, *m_clock, m_focusWatcher);
        };
    }
    makeRecordingCoordinator(surfaces, screen);
    m_coordinator->setSurfaces(std::move(surfaces));

    AuthGate *gate = m_deps.gate;
    m_docs = std::make_unique<DocsLinks>(DocsLinks::Dependencies{
        [gate] { return gate && gate->isLoggedIn(); }, m_deps.makeAPIClient, {}});

    MenuActions::Services menus;
    menus.gate = gate;
    menus.hotkeys = m_hotkeys.get();
    menus.defaults = m_deps.defaults;
    menus.capture = m_coordinator.get();
    menus.captureRegionInteractive = [entry] { entry->captureRegionInteractive(); };
    menus.pickAndCaptureWindow = [entry] { entry->pickAndCaptureWindow(); };
    menus.openMainWindow = m_deps.openMainWindow;
    menus.openDocumentation = [docs = m_docs.get()](const QString &path) { docs->open(path); };
    menus.quit = m_deps.quit;
    menus.openFile = m_deps.openFile;
    menus.openPermissions = [this] { openPermissionWindow(); };
    menus.startFullDisplayRecording = [recording = m_recording.get()] {
        runDetached(recording->startFullDisplayRecording());
    };
    menus.startRegionRecording = [recording = m_recording.get()] { runDetached(recording->startRegionRecording()); };
    menus.requestTourRecording = m_deps.requestTourRecording;
    menus.openTourPicker = m_deps.openTourPicker;
    menus.checkForUpdates = m_deps.checkForUpdates;
    m_menuActions = std::make_unique<MenuActions>(std::move(menus));

    m_statusItem = std::make_unique<StatusItem>(*m_menuActions);
    if (m_deps.desktopScheme)
        m_statusItem->followDesktopScheme(*m_deps.desktopScheme);
    m_statusItem->applyMenuBarVisibility(settings.menuBarIconVisible());
    m_statusItem->observeMenuBarVisibility(settings);
    m_statusItem->observeHotkeyBindingsForMenus(notifications);
    m_mainMenu = std::make_unique<MainMenu>(*m_menuActions, notifications);

    // The toolbar's shortcut is offered once something acts on it.
    notifications.observe(HotkeyNotifications::showQuickToolbarRequested, this,
                          [this](const QVariantMap &) { showQuickToolbar(); });
    m_hotkeys->startMonitoring();
}

CaptureServices::~CaptureServices()
{
    // Surfaces and menus call into the coordinator; they go before it.
    m_statusItem.reset();
    m_mainMenu.reset();
    m_menuActions.reset();
    m_hud.reset();
    m_historyWindow.reset();
    delete m_permissionWindow;
    delete m_quickToolbar;
    // Its windows and a recording still running go before the capture pieces it uses.
    m_recording.reset();
    m_recordingTargets.reset();
    m_entryPoints.reset();
    m_editors.reset();
    m_coordinator.reset();
}

void CaptureServices::openHistoryWindow()
{
    m_historyWindow->open(*m_history);
}

QuickAccessToolbarWindow *CaptureServices::quickToolbar() const
{
    return m_quickToolbar;
}

void CaptureServices::showQuickToolbar()
{
    if (m_deps.gate && !m_deps.gate->ensureLoggedIn(AuthGate::Reason::capture))
        return;
    if (!m_quickToolbar) {
        CaptureEntryPoints *entry = m_entryPoints.get();
        m_quickToolbar = new QuickAccessToolbarWindow(
            *m_coordinator, *m_deps.defaults,
            QuickToolbarActions{[entry] { entry->captureRegionInteractive(); },
                                [entry] { entry->pickAndCaptureWindow(); }, [entry] { entry->sampleColor(); }},
            quickToolbarRecording());
        connect(m_recording.get(), &RecordingControls::statusChanged, m_quickToolbar,
                &QuickAccessToolbarWindow::recordingStateChanged);
    }
    // In front, without taking the focus from the window the user works in.
    m_quickToolbar->show();
    m_quickToolbar->raise();
}

void CaptureServices::openPermissionWindow()
{
    if (!m_permissionWindow) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Permissions"));
        window->setMinimumWidth(420);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(new PermissionSetupView(*m_permissions, *m_permissionChecker, m_clock.get(), window));
        m_permissionWindow = window;
    }
    m_permissionWindow->show();
    m_permissionWindow->raise();
    m_permissionWindow->activateWindow();
}

bool CaptureServices::hasTrayIcon() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && m_statusItem->trayIcon() &&
           m_statusItem->trayIcon()->isVisible();
}

QCoro::Task<> CaptureServices::flushPendingEdits()
{
    co_await m_editors->flushAll();
}

void CaptureServices::makeRecordingCoordinator(const CaptureSurfaces &surfaces,
                                               const std::shared_ptr<ScreenCapture> &screen)
{
    RecordingCoordinator::Dependencies recording(*m_deps.settings, *m_clock, *m_deps.notifications);
    recording.permissions = m_permissions.get();
    recording.makeRecorder =
        makeScreenRecorderFactory(screen, std::shared_ptr<AudioCapture>(makePulseAudioCapture()), *m_clock);
    recording.makeCountdownOverlay = surfaces.makeCountdownOverlay;
    recording.makeMouseHighlight = surfaces.makeMouseHighlight;
    recording.makeKeystrokeDisplay = surfaces.makeKeystrokeDisplay;
    recording.makeBorder = RecordingCoordinator::standardBorder();
    recording.makeCameraBubble = RecordingCoordinator::standardCameraBubble();
    recording.makeCameraController = [] {
        return std::make_unique<CameraCaptureController>([] { return makeCameraSource(); });
    };
    recording.makeControlBar = [](RecordingControls &controls) -> std::unique_ptr<QWidget> {
        return std::make_unique<RecordingControlsWindow>(controls);
    };
    recording.openFile = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    m_recordingTargets = std::make_unique<RecordingTargets>(*m_engine, *m_clock);
    m_recordingTargets->sources().fill(recording);
    m_recording = std::make_unique<RecordingCoordinator>(std::move(recording));
}

QuickToolbarRecording CaptureServices::quickToolbarRecording() const
{
    QuickToolbarRecording toolbar;
    RecordingCoordinator *recording = m_recording.get();
    toolbar.state = [recording] {
        switch (recording->status().state) {
        case RecordingState::idle: return QuickToolbarRecordingState::idle;
        case RecordingState::countdown: return QuickToolbarRecordingState::countdown;
        case RecordingState::recording: return QuickToolbarRecordingState::recording;
        case RecordingState::paused: return QuickToolbarRecordingState::paused;
        case RecordingState::stopping: return QuickToolbarRecordingState::stopping;
        }
        return QuickToolbarRecordingState::idle;
    };
    toolbar.startFullDisplayRecording = [recording] { runDetached(recording->startFullDisplayRecording()); };
    toolbar.startRegionRecording = [recording] { runDetached(recording->startRegionRecording()); };
    toolbar.stopRecording = [recording] { runDetached(recording->stopRecording()); };
    return toolbar;
}
