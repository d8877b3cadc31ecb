#include "app/AppDelegate.h"
#include "app/StartSteps.h"

#include "account/AuthGate.h"
#include "api/OdooAPIClient.h"
#include "app/AccountWiring.h"
#include "app/AppSearchDelegate.h"
#include "capture/CaptureEditors.h"
#include "app/CaptureServices.h"
#include "recording/RecordingHistory.h"
#include "screenrecording/LeftOverRecordings.h"
#include "screenrecording/RecordMenuView.h"
#include "screenrecording/RecordingGalleryView.h"
#include "screenrecording/TrimEditorWindowController.h"
#include "screenrecording/RecordingCoordinator.h"
#include "capture/CaptureEntryPoints.h"
#include "capture/CaptureHotkeyManager.h"
#include "history/CaptureHistory.h"
#include "history/CaptureResult.h"
#include "app/ComposerCaptures.h"
#include "app/ComposerHost.h"
#include "app/TourActions.h"
#include "app/URLRouter.h"
#include "platform/DesktopIcons.h"
#include "platform/PermissionProbe.h"
#include "platform/SpeechTranscriptionService.h"
#include "tours/TourCatalog.h"
#include "tours/TourPickerWindowController.h"
#include "tours/TourStore.h"
#include "tourrecording/TourRecorderCoordinator.h"
#include "tourrecording/TourRecordingController.h"
#include "ui/ToastPanel.h"
#include "app/MainMenu.h"
#include "app/TrackingServices.h"
#include "app/StatusItem.h"
#include "capture/CaptureMenuView.h"
#include "capture/HotkeyNotifications.h"
#include "mainwindow/MenuBarView.h"
#include "shell/PermissionSetupView.h"
#include "tourrecording/TourMenuSection.h"
#include "tracking/TrackingState.h"
#include "shell/CrashReporting.h"
#include "shell/ExtensionInstallPrompt.h"
#include "platform/DesktopApplications.h"
#include "extension/BrowserDetection.h"
#include "extension/ExtensionConnectionMonitor.h"
#include "settingswindow/SettingsServices.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindowController.h"
#include "foundation/Clock.h"
#include "api/NetworkMonitor.h"
#include "dailyreport/DailyReportView.h"
#include "dailyreport/DcrServers.h"
#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/MarkupOutboxPusher.h"
#include "drawings/viewer/DrawingsView.h"
#include "drawings/viewer/SheetPage.h"
#include "drawings/viewer/SheetViewerProcess.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "history/DesktopFileManager.h"
#include "platform/LoginItemManager.h"
#include "extension/NativeMessagingHost.h"
#include "platform/InputEventSource.h"
#include "platform/ScreenCapture.h"
#include "tracking/ActivityMonitor.h"
#include "tracking/ScreenCaptureManager.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "shell/TermsManager.h"
#include "shell/TermsWindowController.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/GlobalSearchField.h"
#include "tours/SopPersonalDataRedactor.h"
#include "tours/TourLocalStore.h"
#include "toursync/FileUploader.h"
#include "toursync/SopFileSync.h"
#include "toursync/SopUploadProgress.h"
#include "toursync/SyncUploadStore.h"
#include "toursync/TourSyncEngine.h"
#include "api/WhoAmIResponse.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/ScreenshotSectionView.h"
#include "platform/UserDefaults.h"
#include "ui/AppearanceController.h"
#include "ui/PortalColorSchemeSource.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateChannelRow.h"
#include "updates/Updater.h"

#include <QApplication>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QFileInfo>
#include <QProcess>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QDesktopServices>
#include <QTimer>

#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcDelegate, "com.orvelo.capture.AppDelegate")
Q_LOGGING_CATEGORY(lcTermsGate, "com.orvelo.capture.Terms")

namespace {

QCoro::Task<> nothingToDo()
{
    co_return;
}

QCoro::Task<> ignoreCount(QCoro::Task<int> run)
{
    co_await std::move(run);
}

// The client goes with the call: each question has its own.
QCoro::Task<WhoAmIResponse> askWhoAmI(std::unique_ptr<OdooAPIClient> api)
{
    const QString path = QStringLiteral("/api/v1/orvelo_capture/whoami");
    co_return co_await api->request<WhoAmIResponse>(path, "GET");
}

// A document the history lists is edited as that entry, found by its file; anything
// else opens as a new capture that the history takes on its first save.
void presentOpenedCapture(CaptureServices &capture, const OpenedCapture &opened)
{
    std::optional<QUuid> entryID;
    if (opened.document) {
        if (const auto entry = capture.history().entryForDocument(opened.fileURL.toLocalFile()))
            entryID = entry->id;
    }
    const CaptureResult result{QUuid::createUuid(), opened.image,
                               CaptureSource::custom(opened.sourceDescription), opened.timestamp,
                               std::nullopt};
    capture.editors().presentInlineEditor(result, entryID, opened.document);
}

} // namespace

AppDelegate::AppDelegate(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_role(launchRoleFor(m_environment.arguments)),
      m_composerModel(std::make_unique<ComposerModel>()),
      m_mainWindowController(std::make_unique<MainWindowController>())
{
    m_alerts = m_environment.alerts;
    if (!m_alerts) {
        m_ownAlerts = URLRouter::makeMessageBoxAlerts();
        m_alerts = m_ownAlerts.get();
    }
    m_clock = m_environment.clock;
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
}

AppDelegate::~AppDelegate()
{
    // A check in flight uses the network and the channel; it ends with the updater.
    m_updater.reset();
    m_updateChannels.reset();
    // The client reads the defaults this delegate was given; stop it while they exist.
    CrashReporting::close();
    // Sheet windows run their pages over the outbox hub and the network; they go first.
    m_sheetWindows.reset();
    // The window's views hold the settings store and the gate; they go first. The
    // Settings window reads the capture services' permissions.
    m_settingsWindowController.reset();
    m_tourPickerWindowController.reset();
    m_mainWindowController->disconnect(this);
    m_mainWindowController.reset();
    // The recording controller drives the recorder, which listens to the tracking's
    // input source.
    m_tourRecordingController.reset();
    m_tourRecorder.reset();
    // The bridges and actions call into the tours, the gate and the composer.
    m_bridges.reset();
    m_tourActions.reset();
    m_tourStore.reset();
    // Both hold the gate and the settings store.
    m_accountServices.reset();
    m_captureServices.reset();
    m_trackingServices.reset();
}

void AppDelegate::note(const QString &step)
{
    m_journal.append(step);
    markStartStep(qPrintable(step));
}

std::unique_ptr<OdooAPIClient> AppDelegate::makeAPIClient() const
{
    return std::make_unique<OdooAPIClient>(*m_settings, *m_environment.notifications,
                                           m_environment.network);
}

void AppDelegate::applicationDidFinishLaunching()
{
    qCInfo(lcDelegate) << "OrveloCapture launched";
    note(QStringLiteral("launched"));

    if (m_environment.startCrashReporting)
        CrashReporting::startIfConfigured(*m_environment.defaults);
    note(QStringLiteral("crash reporting"));

    m_settings = std::make_unique<SettingsStore>(*m_environment.defaults, *m_environment.keychain,
                                                 *m_environment.notifications,
                                                 m_environment.distributed);
    m_settings->setLoginItemHooks(
        {&LoginItemManager::isEnabled, &LoginItemManager::enable, &LoginItemManager::disable});
    m_settings->setCrashReportingHooks(
        {[defaults = m_environment.defaults] { CrashReporting::startIfConfigured(*defaults); },
         [] { CrashReporting::close(); }});
    if (m_environment.earlyApiKeyRead.isValid())
        m_settings->adoptApiKeyRead(m_environment.earlyApiKeyRead);
    note(QStringLiteral("settings store"));

    m_environment.defaults->remove(SettingsKeys::retiredAnthropicApiKey);
    note(QStringLiteral("retired key removed"));

    // Links and files reach the running instance over the session bus
    // (ApplicationInstance); routing them is the URL router's job.
    note(QStringLiteral("URL handler installed"));

    if (m_role == LaunchRole::NativeMessagingHost) {
        qCInfo(lcDelegate) << "Launched as Chrome native-messaging host — running headless";
        note(QStringLiteral("host role"));
        startNativeMessagingHost();
        return;
    }
    setupGUI();
}

void AppDelegate::startNativeMessagingHost()
{
    if (m_nativeMessagingHost)
        return;
    m_hostInput = makeX11InputEventSource();
    m_hostActivity = std::make_unique<ActivityMonitor>(*m_hostInput, *m_clock);
    m_hostCapture = std::make_unique<ScreenCaptureManager>([] { return makeX11ScreenCapture(); }, *m_settings,
                                                           *m_clock);
    NativeMessagingHost::Dependencies host;
    host.distributed = m_environment.distributed;
    host.defaults = m_environment.defaults;
    host.keychain = m_environment.keychain;
    host.screenCapture = m_hostCapture.get();
    host.activity = m_hostActivity.get();
    if (!m_environment.network)
        m_hostNetwork = std::make_unique<QNetworkAccessManager>();
    host.network = m_environment.network ? m_environment.network : m_hostNetwork.get();
    host.clock = m_clock;
    host.arguments = m_environment.arguments;
    host.inputFd = m_environment.nativeMessagingInput;
    host.outputFd = m_environment.nativeMessagingOutput;
    m_nativeMessagingHost = std::make_unique<NativeMessagingHost>(std::move(host));
    QPointer<AppDelegate> self(this);
    m_nativeMessagingHost->onShutdown = [self] {
        if (!self)
            return;
        if (self->m_guiDidSetUp) {
            qCInfo(lcDelegate) << "NM pipe closed but this instance is now GUI — staying alive";
            return;
        }
        qCInfo(lcDelegate) << "Native messaging host shut down — terminating subprocess";
        self->requestTermination();
    };
    m_nativeMessagingHost->isAlsoGUI = [self] { return self && self->m_guiDidSetUp; };
    m_nativeMessagingHost->start();
}

void AppDelegate::followAppearance()
{
    // The user's choice, else the desktop's colour scheme.
    if (m_appearance)
        return;
    m_colorScheme = std::make_unique<PortalColorSchemeSource>();
    m_appearance = std::make_unique<AppearanceController>(*m_colorScheme);
    m_appearance->followSettings(*m_settings);
}

void AppDelegate::setupGUI()
{
    if (m_guiDidSetUp)
        return;
    // The shipped fonts are registered by the first view that asks for one of them
    // (OrveloType): a start with the tray alone never waits for the font database.
    if (!m_terms) {
        m_terms = std::make_unique<TermsManager>(
            *m_environment.defaults, *m_settings, *m_environment.notifications,
            [this] { return makeAPIClient(); });
    }
    if (m_terms->acceptedVersion() > 0) {
        // The report of the acceptance is a request like any other: it leaves with
        // the first task after set-up rather than hold the start for the API key.
        QTimer::singleShot(0, m_terms.get(), &TermsManager::syncIfNeeded);
        finishSetupGUI();
        return;
    }
    if (m_termsGateShown)
        return;
    m_termsGateShown = true;
    // The terms window is the first window: it already wears the chosen appearance.
    followAppearance();
    note(QStringLiteral("terms window"));
    QPointer<AppDelegate> self(this);
    TermsWindowController::present(
        [self] {
            if (!self)
                return;
            self->m_terms->recordAcceptance();
            self->m_terms->syncIfNeeded();
            self->finishSetupGUI();
        },
        [self] {
            qCInfo(lcTermsGate) << "Terms & Conditions declined — quitting";
            if (self)
                self->requestTermination();
        });
}

void AppDelegate::finishSetupGUI()
{
    if (m_guiDidSetUp)
        return;
    m_guiDidSetUp = true;
    note(QStringLiteral("GUI set up"));

    followAppearance();
    note(QStringLiteral("appearance"));

    setupExtensionMonitor();

    m_credentials = std::make_unique<SettingsCredentialStore>(*m_settings);
    m_authGate = std::make_unique<AuthGate>(*m_credentials, *m_environment.notifications);
    m_authGate->presentLogin = [this] { openMainWindow(); };
    // The browsers find this executable through the manifests; a moved executable or a
    // new pairing rewrites them.
    NativeMessagingHost::installManifestIfNeeded(*m_environment.defaults);
    note(QStringLiteral("native messaging manifests"));

    // The monitors start before the hotkeys do, with the capture services.
    m_trackingServices = std::make_unique<TrackingServices>(TrackingServices::Dependencies{
        m_settings.get(), m_environment.notifications, m_environment.distributed, m_environment.network,
        m_clock, nullptr, {}, [this](const QString &step) { note(step); }});
    m_trackingServices->startInputMonitoring();
    // What is queued leaves once more before the process ends.
    addPendingWorkBeforeQuit([this]() -> QCoro::Task<> {
        if (m_trackingServices)
            co_await m_trackingServices->finishBeforeQuit();
    });

    m_personalDataRedactor =
        std::make_unique<SopPersonalDataRedactor>(*m_settings, m_environment.recognizeText);
    setupDrawings();
    setupDailyReports();
    setupUpdates();

    m_captureServices = std::make_unique<CaptureServices>(CaptureServices::Dependencies{
        m_settings.get(), m_environment.defaults, m_environment.notifications, m_authGate.get(),
        [this] { return makeAPIClient(); },
        [this](std::optional<MainSection> section) { openMainWindow(section); },
        [this] { requestTermination(); },
        [this] {
            if (m_accountServices)
                m_accountServices->router().openFileFromMenu(m_mainWindowController->window());
        },
        m_colorScheme.get(), [this] { requestTourRecording(); },
        [this] { tourPickerWindowController().open(); }, &m_trackingServices->inputSource(),
        [updater = m_updater.get()] { updater->checkForUpdates(); }});
    addPendingWorkBeforeQuit([this]() -> QCoro::Task<> {
        if (m_captureServices)
            co_await m_captureServices->flushPendingEdits();
    });
    // A recording under way is stopped and filed in "Recordings"; one that cannot finish
    // in time is filed as the recording coordinator goes.
    addPendingWorkBeforeQuit([this]() -> QCoro::Task<> {
        if (m_captureServices)
            co_await m_captureServices->recording().finishBeforeQuit();
    });
    if (m_environment.recoverLeftOverRecordings)
        recoverLeftOverRecordings();
    note(QStringLiteral("capture services"));

    AccountServices::Dependencies account;
    account.settings = m_settings.get();
    account.notifications = m_environment.notifications;
    account.distributed = m_environment.distributed;
    account.network = m_environment.network;
    account.gate = m_authGate.get();
    account.isTracking = [tracking = m_trackingServices.get()] { return tracking->state().isTracking(); };
    account.openMainWindow = [this](std::optional<MainSection> section) { openMainWindow(section); };
    // Made later in the set-up; links routed before that find it there.
    account.openSettingsWindow = [this] {
        if (m_settingsWindowController)
            m_settingsWindowController->open();
        else
            openMainWindow(MainSection::settings);
    };
    account.presentInlineEditor = [capture = m_captureServices.get()](const OpenedCapture &opened) {
        presentOpenedCapture(*capture, opened);
    };
    account.alerts = m_alerts;
    account.checkForUpdates = [updater = m_updater.get()] { updater->checkForUpdates(); };
    // The router may hand over a file from the launch at once: the tours come first.
    setupTours();
    account.importTourFile = [actions = QPointer<TourActions>(m_tourActions.get())](const QUrl &url) {
        if (actions)
            actions->importOrvTourFile(url.toLocalFile());
    };
    m_accountServices = wireAccountServices(std::move(account), m_accountViews);
    note(QStringLiteral("account services"));

    CrossProcessBridges::Dependencies bridges;
    bridges.distributed = m_environment.distributed;
    bridges.settings = m_settings.get();
    bridges.gate = m_authGate.get();
    bridges.tours = m_tourActions.get();
    bridges.composer = m_composerModel.get();
    bridges.showSOPSection = [this] { openMainWindow(MainSection::sop); };
    if (m_environment.makeSpeechService)
        bridges.speechService = [this] { return speechService(); };
    bridges.openKeyboardSettings = [capture = m_captureServices.get()] {
        return capture->permissions().openKeyboardSettings();
    };
    m_bridges = std::make_unique<CrossProcessBridges>(std::move(bridges));
    installRecordingHotkeyBridge(*m_environment.notifications, *m_authGate, recordingHotkeyActions(), this);
    note(QStringLiteral("bridges"));

    m_settingsWindowController = std::make_unique<SettingsWindowController>(settingsServices());

    m_captureServices->statusItem().setPopoverContent(
        [this](QWidget *parent) { return new MenuBarView(menuBarServices(), parent); },
        [tracking = QPointer<TrackingServices>(m_trackingServices.get())] {
            // Each opening brings the timer in step with the server, unforced.
            if (tracking)
                tracking->mainWindowTracking().reconcile();
        });

    // The tray icon is the way back to a closed main window. Where the desktop shows
    // no tray, closing the window ends the application instead of leaving it unreachable.
    connect(m_mainWindowController.get(), &MainWindowController::windowClosed, this, [this] {
        if (!m_captureServices || !m_captureServices->hasTrayIcon())
            requestTermination();
    });
    // Signed in, the tray is the way in, so a start (at login too) puts up no window;
    // signed out, or where the desktop shows no tray, the window is the way in.
    if (!m_authGate->isLoggedIn() || !m_captureServices->hasTrayIcon())
        openMainWindow();

    if (m_environment.extensionConnected && m_environment.preferredChromium &&
        m_environment.openInBrowser) {
        // Alerts a test gave answer the offer too; otherwise it shows its own box.
        ExtensionInstallPrompt::Alert alert;
        if (m_environment.alerts) {
            alert = [alerts = m_alerts](const QString &message, const QString &text, const QStringList &buttons) {
                if (buttons.size() < 2) {
                    alerts->inform(message, text);
                    return 0;
                }
                return alerts->confirm(message, text, buttons.at(0), buttons.at(1)) ? 0 : 1;
            };
        }
        m_extensionPrompt = std::make_unique<ExtensionInstallPrompt>(ExtensionInstallPrompt::Dependencies{
            m_settings.get(), m_clock, m_environment.extensionConnected,
            m_environment.preferredChromium, m_environment.openInBrowser, std::move(alert)});
        m_extensionPrompt->run();
    }
    // The first task after set-up: follow the session, keep the timer in step.
    QTimer::singleShot(0, this, [this] {
        if (m_trackingServices) {
            m_trackingServices->startSessionServices();
            if (m_networkMonitor)
                m_trackingServices->uploadWhenNetworkReturns(*m_networkMonitor);
        }
        setupTourRecording();
        // Markups queued offline leave without waiting for their sheet's window.
        if (m_markupPusher)
            m_markupPusher->start();
        // The updater first, so that a check before the channel's first answer reads
        // the stable feed.
        m_updater->start();
        m_updateChannels->start();
        note(QStringLiteral("update checks"));
    });
    qCInfo(lcDelegate) << "Launched";
}

void AppDelegate::setupTours()
{
    // The first load of the library starts here; it follows the save folder from now on.
    m_tourStore = std::make_unique<TourStore>(*m_settings, *m_environment.notifications);
    TourActions::Dependencies tours;
    tours.settings = m_settings.get();
    tours.notifications = m_environment.notifications;
    tours.store = m_tourStore.get();
    tours.composer = m_composerModel.get();
    tours.makeAPIClient = [this] { return makeAPIClient(); };
    tours.showSOPSection = [this] { openMainWindow(MainSection::sop); };
    tours.alerts = m_alerts;
    tours.showToast = [this](const QString &message) { toasts().show(message, 4.0); };
    // Only a process that serves the extension holds a host; a GUI started on its own
    // (the usual case) reaches the extension through the bus instead.
    tours.sendNativeMessage = [this](const QVariantMap &message) {
        if (m_nativeMessagingHost)
            m_nativeMessagingHost->sendResponse(QJsonObject::fromVariantMap(message));
    };
    // The composer host comes below; its closed composers are what a file waits for.
    tours.settleTour = [this](QString tourId) {
        return m_composerHost ? m_composerHost->settle(std::move(tourId)) : nothingToDo();
    };
    setupFileSync();
    tours.syncSelected = [this](QStringList paths) {
        return ignoreCount(tourSyncEngine().syncSelected(paths));
    };
    // This process's native-messaging host comes with the extension part; until then
    // the composer's saves are not told to the extension.
    m_tourActions = std::make_unique<TourActions>(std::move(tours));
    m_tourActions->installDeleteHook();

    ComposerHost::Dependencies composer;
    composer.model = m_composerModel.get();
    composer.settings = m_settings.get();
    composer.notifications = m_environment.notifications;
    composer.clock = m_clock;
    composer.makeAPIClient = [this] { return makeAPIClient(); };
    composer.fileSync = m_fileSync.get();
    composer.redactor = m_personalDataRedactor.get();
    if (m_captureServices) {
        composer.coordinator = &m_captureServices->coordinator();
        composer.hotkeys = &m_captureServices->hotkeys();
    }
    composer.dialogParent = [this] { return m_mainWindowController->window(); };
    m_composerHost = std::make_unique<ComposerHost>(std::move(composer));
    if (m_captureServices) {
        // The composer's screenshots: the main window steps aside for the capture.
        ComposerCaptures::Dependencies captures;
        captures.clock = m_clock;
        captures.window = [this] { return m_mainWindowController->window(); };
        CaptureEntryPoints *entry = &m_captureServices->entryPoints();
        captures.capture = [entry](ScreenshotSource source) {
            if (source == ScreenshotSource::fullScreen)
                return entry->captureFullScreenData();
            if (source == ScreenshotSource::area)
                return entry->captureRegionData();
            return entry->captureWindowData();
        };
        m_composerCaptures = std::make_unique<ComposerCaptures>(std::move(captures));
        m_composerHost->setSourceHandler([this](ScreenshotSource source, SourceTarget target) {
            m_composerCaptures->take(m_composerHost->session(), source, std::move(target));
        });
    }
    addPendingWorkBeforeQuit([this]() -> QCoro::Task<> {
        if (m_composerHost)
            co_await m_composerHost->flushAnnotationEdits();
    });
    note(QStringLiteral("tours"));
}

void AppDelegate::setupFileSync()
{
    m_fileTransport = makeAPIClient();
    auto uploader = std::make_shared<FileUploader>(
        *m_fileTransport, std::make_shared<SyncUploadStore>(SyncUploadStore::defaultRoot()));
    m_uploadProgress = std::make_unique<SopUploadProgress>();
    SopFileSync::Dependencies files;
    files.uploader = std::move(uploader);
    files.whoAmI = [this] { return askWhoAmI(makeAPIClient()); };
    files.serverKey = [settings = m_settings.get()] {
        const UserDefaults &defaults = settings->defaults();
        return defaults.object(SettingsKeys::odooUrl).toString() + u'|' +
               defaults.object(SettingsKeys::odooDb).toString();
    };
    files.clock = std::shared_ptr<Clock>(std::shared_ptr<Clock>(), m_clock);
    files.progress = m_uploadProgress.get();
    m_fileSync = std::make_unique<SopFileSync>(std::move(files));
}

TourCatalog &AppDelegate::tourCatalog()
{
    if (!m_tourCatalog)
        m_tourCatalog =
            std::make_unique<TourCatalog>(*m_settings, [this] { return makeAPIClient(); });
    return *m_tourCatalog;
}

TourSyncEngine &AppDelegate::tourSyncEngine()
{
    if (!m_tourSyncEngine) {
        TourSyncEngine::Dependencies engine;
        engine.settings = m_settings.get();
        engine.notifications = m_environment.notifications;
        engine.makeAPIClient = [this] { return makeAPIClient(); };
        engine.openTourID = [composer = m_composerModel.get()]() -> std::optional<QString> {
            if (const std::shared_ptr<TourLocalStore> &open = composer->store())
                return open->metadata().id;
            return std::nullopt;
        };
        engine.files = m_fileSync.get();
        engine.redactor = m_personalDataRedactor.get();
        engine.clock = std::shared_ptr<Clock>(std::shared_ptr<Clock>(), m_clock);
        m_tourSyncEngine = std::make_unique<TourSyncEngine>(std::move(engine));
    }
    return *m_tourSyncEngine;
}

TourPickerWindowController &AppDelegate::tourPickerWindowController()
{
    if (!m_tourPickerWindowController) {
        TourPickerWindowController::Dependencies picker;
        picker.makeAPIClient = [this] { return makeAPIClient(); };
        // The import runs on after the window has gone and reports nothing; the library
        // hears of new SOPs through its own reload.
        picker.importTours = [actions = QPointer<TourActions>(m_tourActions.get())](QList<qint64> ids) {
            if (actions)
                ignoreCount(actions->importToursFromOrvelo(std::move(ids)));
        };
        m_tourPickerWindowController = std::make_unique<TourPickerWindowController>(std::move(picker));
    }
    return *m_tourPickerWindowController;
}

SettingsServices AppDelegate::settingsServices()
{
    SettingsServices services;
    services.settings = m_settings.get();
    services.notifications = m_environment.notifications;
    services.defaults = m_environment.defaults;
    services.clock = m_clock;
    if (m_captureServices) {
        services.probe = &m_captureServices->permissions();
        services.permissions = &m_captureServices->permissionChecker();
    }
    services.extensionMonitor = m_extensionMonitor.get();
    // The extension's pages open where the extension runs, as the install offer does.
    if (m_environment.preferredChromium && m_environment.openInBrowser) {
        services.findExtensionBrowser = [preferred = m_environment.preferredChromium,
                                         open = m_environment.openInBrowser]()
            -> std::optional<SettingsServices::ExtensionBrowser> {
            const std::optional<QString> entry = preferred();
            if (!entry)
                return std::nullopt;
            const QFileInfo file(*entry);
            const std::optional<DesktopApplications::Entry> read =
                DesktopApplications::readEntry(file.fileName(), *entry);
            return SettingsServices::ExtensionBrowser{
                read ? read->name : file.completeBaseName(),
                [open, desktopEntry = *entry](const QUrl &address) { open(address, desktopEntry); }};
        };
    }
    return withSystemDefaults(std::move(services));
}

void AppDelegate::setupExtensionMonitor()
{
    if (m_environment.distributed && !m_extensionMonitor) {
        m_extensionMonitor = std::make_unique<ExtensionConnectionMonitor>(ExtensionConnectionMonitor::Dependencies{
            m_environment.distributed, m_environment.defaults, m_clock});
        note(QStringLiteral("extension monitor"));
    }
    if (!m_environment.extensionConnected && m_extensionMonitor) {
        m_environment.extensionConnected = [monitor = QPointer<ExtensionConnectionMonitor>(m_extensionMonitor.get())] {
            return monitor && monitor->isConnected();
        };
    }
    if (!m_environment.preferredChromium) {
        m_environment.preferredChromium = []() -> std::optional<QString> {
            if (const std::optional<BrowserDetection::Browser> browser = BrowserDetection::preferredChromium())
                return browser->desktopEntry;
            return std::nullopt;
        };
    }
    if (!m_environment.openInBrowser) {
        m_environment.openInBrowser = [](const QUrl &address, const QString &desktopEntry) {
            BrowserDetection::open(address, {desktopEntry, {}, {}});
        };
    }
}

void AppDelegate::setupTourRecording()
{
    if (m_tourRecordingController || !m_trackingServices || !m_captureServices)
        return;
    TourRecorderCoordinator::Dependencies recorder;
    recorder.input = &m_trackingServices->inputSource();
    recorder.clock = m_clock;
    m_tourRecorder = std::make_unique<TourRecorderCoordinator>(std::move(recorder));

    TourRecordingController::Dependencies controller;
    controller.recorder = m_tourRecorder.get();
    controller.distributed = m_environment.distributed;
    controller.gate = m_authGate.get();
    controller.permissions = &m_captureServices->permissions();
    controller.clock = m_clock;
    // Until the extension's monitor exists a start is answered "not connected".
    controller.extensionConnected = m_environment.extensionConnected;
    controller.confirm = [alerts = m_alerts](const QString &title, const QString &text, const QString &accept,
                                             const QString &cancel) {
        return alerts->confirm(title, text, accept, cancel);
    };
    m_tourRecordingController = std::make_unique<TourRecordingController>(std::move(controller));
    note(QStringLiteral("tour recording"));
}

void AppDelegate::requestTourRecording()
{
    // "Record SOP" may come before the first task after set-up has made the controller.
    setupTourRecording();
    if (m_tourRecordingController)
        m_tourRecordingController->requestStart();
}

SpeechTranscriptionService *AppDelegate::speechService()
{
    if (!m_speechService && m_environment.makeSpeechService)
        m_speechService = m_environment.makeSpeechService();
    return m_speechService.get();
}

ToastPanel &AppDelegate::toasts()
{
    if (!m_toasts)
        m_toasts = std::make_unique<ToastPanel>(m_clock);
    return *m_toasts;
}

void AppDelegate::handleReopen()
{
    if (!m_guiDidSetUp) {
        qCInfo(lcDelegate) << "Reopen received on a headless instance — promoting to GUI";
        setupGUI();
        return;
    }
    openMainWindow();
}

void AppDelegate::openMainWindow(std::optional<MainSection> section)
{
    if (!m_guiDidSetUp || !m_authGate)
        return;
    m_mainWindowController->open(mainWindowEnvironment(), section);
    if (m_captureServices)
        m_captureServices->mainMenu().install(m_mainWindowController->window());
}

MainWindowEnvironment AppDelegate::mainWindowEnvironment()
{
    MainWindowEnvironment environment;
    environment.settings = m_settings.get();
    environment.notifications = m_environment.notifications;
    environment.gate = m_authGate.get();
    environment.makeAPIClient = [this] { return makeAPIClient(); };
    environment.accountViews = m_accountViews;
    if (m_updater && m_updateChannels) {
        environment.aboutHooks.checkForUpdates = [updater = m_updater.get()] { updater->checkForUpdates(); };
        environment.aboutHooks.makeUpdateChannelRow = [channels = m_updateChannels.get()](QWidget *parent) {
            return new UpdateChannelRow(*channels, parent);
        };
    }
    if (m_captureServices) {
        CaptureServices &capture = *m_captureServices;
        CaptureEntryPoints *entry = &capture.entryPoints();
        CaptureEditors *editors = &capture.editors();
        CaptureSections &sections = environment.captureSections;
        sections.coordinator = &capture.coordinator();
        sections.editors = editors;
        sections.hotkeys = &capture.hotkeys();
        sections.menuActions = {[entry] { entry->pickAndCaptureScreen(); },
                                [entry] { entry->captureRegionInteractive(); },
                                [entry] { entry->pickAndCaptureWindow(); },
                                [entry] { entry->pickAndCaptureApplication(); }};
        sections.galleryActions =
            editors->galleryActions([entry](const QImage &image) { entry->saveToDisk(image); });
        environment.inlineEditorOpen = ScreenshotSectionView::inlineEditorFlag(*editors);
        environment.flushAnnotationEdits = [editors, host = m_composerHost.get()] {
            editors->flushAll();
            if (host)
                host->flushAnnotationEdits();
        };
        environment.railWillSelect = [editors, history = &capture.history(),
                                      recordings = &capture.recording().history()](MainSection section) {
            if (section == MainSection::record) {
                // Every recording comes back untrimmed, as the list is read afresh.
                runDetached(recordings->loadEntries());
                return;
            }
            if (section != MainSection::screenshot)
                return;
            editors->dismissInlineEditor();
            history->loadEntries();
        };
    }
    if (m_trackingServices)
        environment.tracking = m_trackingServices->mainWindowTracking();
    environment.makeSectionContent = [this](MainSection section, MainWindowView &view,
                                            QWidget *parent) -> QWidget * {
        if (section == MainSection::sop && m_tourStore && m_tourActions)
            return new SOPSectionView(sopSectionServices(), view.sopLibraryState(), parent);
        if (section == MainSection::drawings && m_sheetWindows)
            return makeDrawingsView(parent);
        if (section == MainSection::settings && m_captureServices) {
            // The section's view follows the window's tab both ways, so the tab outlives it.
            auto *settings = new SettingsView(settingsServices(), view.settingsTab(), parent);
            QObject::connect(settings, &SettingsView::selectedTabChanged, &view,
                             [target = QPointer<MainWindowView>(&view)](SettingsTab tab) {
                                 if (target)
                                     target->setSettingsTab(tab);
                             });
            QObject::connect(&view, &MainWindowView::settingsTabChanged, settings,
                             &SettingsView::setSelectedTab);
            return settings;
        }
        return nullptr;
    };
    if (m_captureServices) {
        environment.captureSections.makeRecordMenu =
            [recording = &m_captureServices->recording(), hotkeys = &m_captureServices->hotkeys()](QWidget *parent) {
                return new RecordMenuView(*recording, hotkeys, parent);
            };
        environment.captureSections.makeRecordingGallery = [history = &m_captureServices->recording().history(),
                                                             settings = m_settings.get(),
                                                             clock = m_clock](QWidget *parent) {
            // One controller serves every trim started from this gallery.
            auto *trims = new TrimEditorWindowController(*clock);
            RecordingGalleryView::Actions actions;
            actions.openTrimEditor = [trims](const QString &path, std::function<void(const QString &)> onSaved) {
                trims->open(path, std::move(onSaved));
            };
            auto *gallery = new RecordingGalleryView(*history, *settings, std::move(actions), parent);
            trims->setParent(gallery);
            return gallery;
        };
    }
    environment.makeSearchField = [this](MainWindowView &view, QWidget *parent) -> QWidget * {
        AppSearchDelegate::Sources sources;
        sources.tours = m_tourStore.get();
        sources.tourActions = m_tourActions.get();
        if (m_captureServices) {
            sources.captures = &m_captureServices->history();
            sources.editors = &m_captureServices->editors();
            sources.recordings = &m_captureServices->recording().history();
        }
        return new GlobalSearchField(std::make_unique<AppSearchDelegate>(std::move(sources)), view,
                                     parent);
    };
    // The daily report screen builds on dailyReport(), one store and sync engine per
    // server for every window; the screen keeps its server's pair alive.
    environment.makeDailyReportView = [this](QWidget *parent) -> QWidget * {
        std::shared_ptr<DcrServers::Session> session = dailyReport();
        if (!session)
            return nullptr;
        DailyReportView::Services services;
        services.model.engine = session->engine.get();
        services.model.store = session->store.get();
        services.model.isOnline = [monitor = QPointer<NetworkMonitor>(m_networkMonitor.get())] {
            return monitor && monitor->isConnected();
        };
        services.model.clock = m_clock;
        services.model.defaults = m_environment.defaults;
        services.model.serverKey = session->serverKey;
        services.model.makeClient = [this] { return makeAPIClient(); };
        services.model.serverUnchanged = session->serverUnchanged;
        services.keepAlive = session;
        return new DailyReportView(std::move(services), parent);
    };
    return environment;
}

RecordingHotkeyActions AppDelegate::recordingHotkeyActions()
{
    RecordingHotkeyActions actions = m_environment.recording;
    if (!m_captureServices)
        return actions;
    QPointer<RecordingCoordinator> recording = &m_captureServices->recording();
    // Each runs on its coordinator while it lives; a shortcut pressed while the
    // application shuts down does nothing.
    const auto on = [recording](QCoro::Task<> (RecordingCoordinator::*start)()) {
        return [recording, start]() -> QCoro::Task<> {
            return recording ? ((*recording).*start)() : nothingToDo();
        };
    };
    if (!actions.startFullDisplayRecording)
        actions.startFullDisplayRecording = on(&RecordingCoordinator::startFullDisplayRecording);
    if (!actions.startRegionRecording)
        actions.startRegionRecording = on(&RecordingCoordinator::startRegionRecording);
    if (!actions.pickAndRecordApplication)
        actions.pickAndRecordApplication = on(&RecordingCoordinator::pickAndRecordApplication);
    if (!actions.stopRecording)
        actions.stopRecording = on(&RecordingCoordinator::stopRecording);
    if (!actions.toggleDesktopIcons) {
        m_desktopIcons = std::make_unique<DesktopIcons>();
        actions.toggleDesktopIcons = [icons = m_desktopIcons.get()] { icons->toggle(); };
    }
    return actions;
}

SOPSectionServices AppDelegate::sopSectionServices()
{
    SOPSectionServices services;
    services.settings = m_settings.get();
    services.notifications = m_environment.notifications;
    services.store = m_tourStore.get();
    services.catalog = &tourCatalog();
    services.composer = m_composerModel.get();
    services.uploadProgress = m_uploadProgress.get();
    const QPointer<TourActions> actions(m_tourActions.get());
    // Plain lambdas handing back the actions' own tasks: a coroutine lambda would keep
    // its captures in the section's copy of the hooks, which may go while it waits.
    services.openEntry = [actions](TourListEntry entry) {
        return actions ? actions->openTourEntry(std::move(entry)) : nothingToDo();
    };
    services.deleteEntries = [actions](QList<TourListEntry> entries, TourDeleteScope scope) {
        return actions ? actions->deleteSelectedTours(std::move(entries), scope) : nothingToDo();
    };
    services.syncEntries = [actions](QList<TourListEntry> entries) {
        return actions ? actions->syncSelectedTours(std::move(entries)) : nothingToDo();
    };
    services.importFile = [actions](QString path) {
        return actions ? actions->importOrvTourFile(std::move(path)) : nothingToDo();
    };
    services.newBlankSOP = [actions] { return actions ? actions->newBlankSOP() : nothingToDo(); };
    services.startRecording = [this] { requestTourRecording(); };
    services.openTourPicker = [this] { tourPickerWindowController().open(); };
    services.makeComposer = [this](QWidget *parent, std::function<void()> dismiss) -> QWidget * {
        return m_composerHost ? m_composerHost->makeView(parent, std::move(dismiss)) : nullptr;
    };
    return services;
}

QCoro::Task<> AppDelegate::recoverLeftOverRecordings()
{
    QPointer<AppDelegate> self(this);
    const int filed = co_await m_captureServices->recording().recoverLeftOverRecordings();
    if (!self || filed == 0)
        co_return;
    const QString message = LeftOverRecordings::recoveredMessage(filed);
    qCInfo(lcDelegate).noquote() << message;
    toasts().show(message, 6.0);
}

void AppDelegate::addPendingWorkBeforeQuit(std::function<QCoro::Task<>()> work)
{
    m_pendingWork.push_back(std::move(work));
}

void AppDelegate::setupUpdates()
{
    m_updateChannels = std::make_unique<UpdateChannelController>(
        *m_settings, *m_environment.notifications, *m_clock,
        UpdateChannelController::serverFetch([this] { return makeAPIClient(); }));
    Updater::Dependencies updates;
    updates.network = m_environment.network ? m_environment.network : m_ownNetwork.get();
    updates.clock = m_clock;
    updates.channels = m_updateChannels.get();
    updates.defaults = &m_settings->defaults();
    updates.restart = [this](const QString &appImage) {
        m_relaunchPath = appImage;
        requestTermination();
    };
    if (m_environment.updates)
        m_environment.updates(updates);
    m_updater = std::make_unique<Updater>(std::move(updates));
    connect(this, &AppDelegate::terminate, this, [this] {
        if (m_relaunchPath.isEmpty())
            return;
        const QString path = std::exchange(m_relaunchPath, QString());
        if (m_environment.relaunch)
            m_environment.relaunch(path);
        else
            relaunchAfterExit(path);
    });
    note(QStringLiteral("updater"));
}

void AppDelegate::relaunchAfterExit(const QString &path)
{
    // The path is an argument of the waiting shell, never part of its script.
    const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0\"");
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), script, path, QString::number(QCoreApplication::applicationPid())});
}

void AppDelegate::setupDrawings()
{
    QNetworkAccessManager *network = m_environment.network;
    if (!network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        network = m_ownNetwork.get();
    }
    m_networkMonitor = std::make_unique<NetworkMonitor>();
    m_markupOutboxes = MarkupOutboxHub::overHttp(*m_settings, *m_clock, *network);
    m_markupPusher = std::make_unique<MarkupOutboxPusher>(MarkupOutboxPusher::Dependencies{
        m_markupOutboxes.get(), m_settings.get(), m_environment.notifications,
        m_networkMonitor.get()});

    SheetViewerWindows::Dependencies sheets;
    sheets.services.settings = m_settings.get();
    sheets.services.outboxes = m_markupOutboxes.get();
    sheets.services.network = m_networkMonitor.get();
    sheets.services.clock = m_clock;
    sheets.services.networkAccess = network;
    sheets.services.makeClient = [this] { return makeAPIClient(); };
    sheets.services.reveal = &DesktopFileManager::revealFile;
    sheets.services.pageFolder = m_environment.drawingPageFolder;
    // Pages show in the sheet viewer process, started with the first of them.
    sheets.services.makePage = m_environment.makeSheetPage;
    if (!sheets.services.makePage) {
        sheets.services.makePage = [this](const QString &folder) {
            if (!m_sheetViewer)
                m_sheetViewer = std::make_unique<SheetViewerProcess>(m_environment.sheetViewerProgram);
            return m_sheetViewer->makePage(folder);
        };
    }
    m_sheetWindows = std::make_unique<SheetViewerWindows>(std::move(sheets));
    // A quit the user was not asked about still has every open page save first.
    addPendingWorkBeforeQuit([this]() -> QCoro::Task<> {
        if (m_sheetWindows)
            co_await m_sheetWindows->saveAllBeforeQuit();
    });
    note(QStringLiteral("drawings"));
}

void AppDelegate::setupDailyReports()
{
    DcrServers::Dependencies reports;
    reports.serverKey = [settings = m_settings.get()] {
        // Signed out, nothing may be filed under the empty server's key.
        if (!settings->isConfigured())
            return QString();
        const UserDefaults &defaults = settings->defaults();
        return DrawingsServerFolder::serverKey(
            defaults.string(SettingsKeys::odooUrl).value_or(QString()),
            defaults.string(SettingsKeys::odooDb).value_or(QString()));
    };
    reports.makeClient = [this] { return makeAPIClient(); };
    reports.isOnline = [monitor = QPointer<NetworkMonitor>(m_networkMonitor.get())] {
        return monitor && monitor->isConnected();
    };
    reports.clock = m_clock;
    m_dailyReports = std::make_unique<DcrServers>(std::move(reports));
    note(QStringLiteral("daily reports"));
}

std::shared_ptr<DcrServers::Session> AppDelegate::dailyReport()
{
    return m_dailyReports ? m_dailyReports->current() : nullptr;
}

QWidget *AppDelegate::makeDrawingsView(QWidget *parent)
{
    if (m_drawingsModel)
        return new DrawingsView(m_drawingsModel, *m_settings, parent);
    DrawingsModel::Dependencies drawings;
    drawings.settings = m_settings.get();
    drawings.notifications = m_environment.notifications;
    drawings.server = DrawingsModel::overClient(makeAPIClient());
    drawings.outboxes = m_markupOutboxes.get();
    drawings.isConnected = [monitor = QPointer<NetworkMonitor>(m_networkMonitor.get())] {
        return !monitor || monitor->isConnected();
    };
    drawings.clock = m_clock;
    drawings.openSheet = [windows = m_sheetWindows.get()](const SheetViewerWindows::Source &source) {
        windows->open(source);
    };
    m_drawingsModel = std::make_shared<DrawingsModel>(std::move(drawings));
    return new DrawingsView(m_drawingsModel, *m_settings, parent);
}

void AppDelegate::requestTermination(QuitRequest request)
{
    if (m_terminating)
        return;
    m_terminating = true;
    if (m_guiDidSetUp && request == QuitRequest::fromUser && m_sheetWindows) {
        confirmThenTerminate();
        return;
    }
    if (m_nativeMessagingHost)
        m_nativeMessagingHost->stop();
    if (!m_guiDidSetUp) {
        Q_EMIT terminate();
        return;
    }
    finishPendingWorkThenTerminate();
}

QCoro::Task<> AppDelegate::confirmThenTerminate()
{
    QPointer<AppDelegate> self(this);
    // Before the pending-work wait: a page's save may take longer than its limit.
    const bool confirmed = co_await m_sheetWindows->confirmCloseAll();
    if (!self)
        co_return;
    if (!confirmed) {
        qCInfo(lcDelegate) << "Quit cancelled";
        m_terminating = false;
        // The restart belonged to this quit; a later one must not start the update.
        m_relaunchPath.clear();
        co_return;
    }
    if (m_nativeMessagingHost)
        m_nativeMessagingHost->stop();
    finishPendingWorkThenTerminate();
}

QCoro::Task<> AppDelegate::finishPendingWorkThenTerminate()
{
    QPointer<AppDelegate> self(this);
    // Each piece of work runs to its end or until the shared limit; what is not done
    // by then stays where it is (autosave files are kept) and the process ends anyway.
    // Shared with the jobs, which may outlive this wait when the limit passes first.
    const auto remaining = std::make_shared<int>(int(m_pendingWork.size()));
    bool timedOut = false;
    for (auto &work : m_pendingWork) {
        [](std::function<QCoro::Task<>()> job, std::shared_ptr<int> remaining) -> QCoro::Task<> {
            try {
                co_await job();
            } catch (const std::exception &error) {
                qCWarning(lcDelegate) << "A save before quitting failed:" << error.what();
            }
            --*remaining;
        }(work, remaining);
    }
    // The wait reads nothing of the delegate, which may go before it ends.
    const std::chrono::milliseconds limit = m_saveWaitLimit;
    QElapsedTimer waited;
    waited.start();
    while (self && *remaining > 0 && waited.elapsed() < limit.count()) {
        QTimer tick;
        tick.start(std::chrono::milliseconds(20));
        co_await tick;
    }
    timedOut = *remaining > 0;
    if (timedOut)
        qCWarning(lcDelegate) << *remaining << "save(s) still pending at quit; leaving them in place";
    if (self)
        Q_EMIT self->terminate();
}

MenuBarServices AppDelegate::menuBarServices()
{
    MenuBarServices services;
    services.isConfigured = [settings = m_settings.get()] { return settings->isConfigured(); };
    if (m_trackingServices)
        services.tracking = m_trackingServices->mainWindowTracking();
    // The connection is set up by signing in, which the main window shows while signed out.
    services.connectServer = [this] { openMainWindow(); };
    services.openSettings = [this] {
        if (m_settingsWindowController)
            m_settingsWindowController->open();
    };
    services.quit = [this] { requestTermination(); };
    services.showQuickToolbar = [notifications = m_environment.notifications] {
        notifications->post(HotkeyNotifications::showQuickToolbarRequested);
    };
    if (m_captureServices) {
        CaptureServices *capture = m_captureServices.get();
        services.permissions = &capture->permissions();
        services.makePermissionPanel = [capture](QWidget *parent) -> QWidget * {
            return new PermissionSetupView(capture->permissions(), capture->permissionChecker(), nullptr, parent);
        };
        services.makeCaptureSection = [capture](QWidget *parent) -> QWidget * {
            CaptureEntryPoints *entry = &capture->entryPoints();
            // One under the other, each with its shortcut: side by side they would not fit
            // the popover's width.
            auto *view = new CaptureMenuView(
                capture->coordinator(), &capture->hotkeys(),
                CaptureMenuActions{[entry] { entry->pickAndCaptureScreen(); },
                                   [entry] { entry->captureRegionInteractive(); },
                                   [entry] { entry->pickAndCaptureWindow(); },
                                   [entry] { entry->pickAndCaptureApplication(); }},
                parent);
            MenuBarView::arrangeInGrid({view->buttons().begin(), view->buttons().end()}, 1);
            return view;
        };
        services.makeRecordSection = [capture](QWidget *parent) -> QWidget * {
            auto *view = new RecordMenuView(capture->recording(), &capture->hotkeys(), parent);
            MenuBarView::arrangeInGrid({view->startButtons().begin(), view->startButtons().end()},
                                       1);
            return view;
        };
        services.openHistory = [capture] { capture->openHistoryWindow(); };
    }
    services.makeTourSection = [this](QWidget *parent) -> QWidget * {
        // Made on first use when the popover comes before the first task after set-up.
        setupTourRecording();
        if (!m_tourRecordingController)
            return nullptr;
        return new TourMenuSection(*m_tourRecordingController, [this] { tourPickerWindowController().open(); },
                                   parent);
    };
    return services;
}
