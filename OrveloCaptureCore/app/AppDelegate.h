#pragma once

#include "app/CrossProcessBridges.h"
#include "app/LaunchRole.h"
#include "app/URLRouter.h"
#include "dailyreport/DcrServers.h"
#include "shell/MainSection.h"
#include "mainwindow/SOPSectionView.h"
#include "mainwindow/MainWindowAccountViews.h"
#include "settings/KeychainStore.h"
#include "tours/PersonalDataDetector.h"
#include "updates/Updater.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ComposerCaptures;
class ComposerHost;
class AccountServices;
class AuthGate;
class CaptureServices;
class ComposerModel;
class DistributedNotificationCenter;
class KeychainStore;
class DrawingsModel;
class MarkupOutboxHub;
class MarkupOutboxPusher;
class NetworkMonitor;
class SheetPage;
class SheetViewerProcess;
class SheetViewerWindows;
class MainWindowController;
class ActivityMonitor;
class InputEventSource;
class NativeMessagingHost;
class ScreenCaptureManager;
class SettingsCredentialStore;
struct MainWindowEnvironment;
struct MenuBarServices;
class NotificationCenter;
class OdooAPIClient;
class QNetworkAccessManager;
class SettingsStore;
class TermsManager;
class TrackingServices;
class SopFileSync;
class SopPersonalDataRedactor;
class SopUploadProgress;
class TourSyncEngine;
class SpeechTranscriptionService;
class ToastPanel;
class TourActions;
class TourCatalog;
class TourRecorderCoordinator;
class TourPickerWindowController;
class TourRecordingController;
class TourStore;
class UserDefaults;
class UpdateChannelController;
class Updater;

// The spine of the process: decides the launch role once, runs the terms gate, sets
// the GUI up exactly once, promotes a headless instance on reopen, and ends the
// process without losing pending saves. Owns the long-lived services; other parts
// reach them through it. Lives on the main thread for the life of the process.
class AppearanceController;
class Clock;
class ExtensionInstallPrompt;
class ExtensionConnectionMonitor;
class SettingsWindowController;
struct SettingsServices;
class ColorSchemeSource;
class DesktopIcons;

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // What the application entry creates before the delegate and hands in.
    struct Environment
    {
        QStringList arguments;
        UserDefaults *defaults = nullptr;
        KeychainStore *keychain = nullptr;
        NotificationCenter *notifications = nullptr;
        DistributedNotificationCenter *distributed = nullptr;
        QNetworkAccessManager *network = nullptr;
        // Crash reporting is started with the standard defaults; tests turn it off.
        bool startCrashReporting = true;
        // The browser-extension bridge: its heartbeat monitor and browser detection.
        // Empty ones are filled at GUI set-up: the first from the application's monitor
        // (when there is a bus), the other two from the desktop's browsers. The one-time
        // extension install offer is made only when all three are there. The browser is
        // named by its desktop entry file.
        std::function<bool()> extensionConnected = {};
        std::function<std::optional<QString>()> preferredChromium = {};
        std::function<void(const QUrl &, const QString &)> openInBrowser = {};
        // The clock every loop sleeps on; null: the system's. Tests move a fake one.
        Clock *clock = nullptr;
        // The application's alerts; null: modal message boxes.
        URLRouter::Alerts *alerts = nullptr;
        // The recording shortcuts' actions; an empty one goes to the application's
        // screen recording.
        RecordingHotkeyActions recording = {};
        // Makes the dictation service on first use; empty: this build has none and a
        // dictation request is answered with an error.
        std::function<std::unique_ptr<SpeechTranscriptionService>()> makeSpeechService = {};
        // The markup editor page's files; empty: the application's own.
        QString drawingPageFolder = {};
        // The sheet viewer's executable; empty: the one beside the application's.
        QString sheetViewerProgram = {};
        // Makes a sheet window's page; empty: in the sheet viewer process.
        std::function<std::unique_ptr<SheetPage>(const QString &folder)> makeSheetPage = {};
        // Whether the GUI set-up files the recordings earlier runs left in the system's
        // temporary folder. The application's own run sets it; a test inside its own
        // process shares that folder with every other run and leaves it off.
        bool recoverLeftOverRecordings = false;
        // The API key's read the application started before the delegate existed
        // (SettingsStore::startReadingApiKey); the settings take its answer.
        QFuture<KeychainStore::Read> earlyApiKeyRead = {};
        // The host role's frame output: standard output as the process started, kept
        // apart so nothing else ever writes into the browser's pipe.
        int nativeMessagingOutput = 1;
        int nativeMessagingInput = 0;
        // Reads the words of a SOP screenshot for the personal-data check; empty: the
        // text recognition engine. Tests stand in a reader they can hold.
        std::function<QCoro::Task<QList<QList<PersonalDataWord>>>(QImage)> recognizeText = {};
        // Completes the updater's dependencies after the application's own are set
        // (tests point the key, feed and dialogs at their own).
        std::function<void(Updater::Dependencies &)> updates = {};
        // Starts the replaced AppImage once this process has ended; empty: a detached
        // shell waits for the exit and starts it.
        std::function<void(const QString &)> relaunch = {};
    };

    explicit AppDelegate(Environment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Runs the terms gate, then finishSetupGUI(); safe to call any number of times.
    void setupGUI();
    // Sets the GUI up exactly once.
    void finishSetupGUI();
    // In the host role only: serves the browser extension until its pipe closes.
    void startNativeMessagingHost();
    // Another launch of the application without links or files.
    void handleReopen();

    // Shows the main window, on `section` when one is given. Does nothing before the
    // GUI is set up.
    void openMainWindow(std::optional<MainSection> section = std::nullopt);

    // How a quit came: from the user, who is asked about unsaved work first and may
    // cancel, or from outside (a signal), which asks nothing.
    enum class QuitRequest { fromUser, withoutAsking };
    // Asks the application to end: at once before the GUI exists, otherwise once the
    // user has confirmed what open windows would lose (Cancel ends the quit) and then
    // after the pending saves have finished or the save-wait limit has passed,
    // whichever is first.
    void requestTermination(QuitRequest request = QuitRequest::fromUser);
    // Work that must end before the process does (an autosave, a queued write).
    // Each is awaited on quit within the shared limit.
    void addPendingWorkBeforeQuit(std::function<QCoro::Task<>()> work);
    static constexpr std::chrono::milliseconds defaultSaveWaitLimit{4000};
    void setSaveWaitLimit(std::chrono::milliseconds limit) { m_saveWaitLimit = limit; }

    LaunchRole role() const { return m_role; }
    bool guiDidSetUp() const { return m_guiDidSetUp; }
    bool termsGateShown() const { return m_termsGateShown; }
    SettingsStore &settings() const { return *m_settings; }
    TermsManager &termsManager() const { return *m_terms; }
    std::unique_ptr<OdooAPIClient> makeAPIClient() const;
    MainWindowController &mainWindowController() const { return *m_mainWindowController; }
    ComposerModel &composerModel() const { return *m_composerModel; }
    // The signed-in gate; null until the GUI is set up.
    AuthGate *authGate() const { return m_authGate.get(); }
    // The account subsystem's views in the main window; an empty factory leaves its
    // spot empty.
    MainWindowAccountViews &mainWindowAccountViews() { return m_accountViews; }
    // Sign-in, avatar and link routing; null until the GUI is set up.
    AccountServices *accountServices() const { return m_accountServices.get(); }
    // Capture, history, editors, hotkeys, tray and menus; null until the GUI is set up.
    CaptureServices *captureServices() const { return m_captureServices.get(); }
    // The work timer, its monitors, screenshots and offline queue; null until the GUI
    // is set up.
    TrackingServices *trackingServices() const { return m_trackingServices.get(); }
    // Covers personal data in SOP screenshots; the one holder of the per-tour order of
    // checks. Null until the GUI is set up.
    SopPersonalDataRedactor *personalDataRedactor() const { return m_personalDataRedactor.get(); }
    // The local SOP library, its actions and the extension host's notifications; null
    // until the GUI is set up.
    TourStore *tourStore() const { return m_tourStore.get(); }
    TourActions *tourActions() const { return m_tourActions.get(); }
    // The composer's session of the presented SOP; null before GUI set-up.
    ComposerHost *composerHost() const { return m_composerHost.get(); }
    // The server's SOP categories and tags, shared by the library's filters and the
    // composer; made on first use.
    TourCatalog &tourCatalog();
    // The one upload front of SOP screenshots and its per-SOP progress; null until the
    // GUI is set up. The queue on disk is read at the first save.
    SopFileSync *fileSync() const { return m_fileSync.get(); }
    SopUploadProgress *uploadProgress() const { return m_uploadProgress.get(); }
    // The batch push of library SOPs, made on first use.
    TourSyncEngine &tourSyncEngine();
    // The window of server SOPs to download, made on first use.
    TourPickerWindowController &tourPickerWindowController();
    CrossProcessBridges *bridges() const { return m_bridges.get(); }
    // Whether the browser extension is alive; null before GUI set-up and without a bus.
    ExtensionConnectionMonitor *extensionMonitor() const { return m_extensionMonitor.get(); }
    // The one Settings window; null before the GUI is set up.
    SettingsWindowController *settingsWindowController() const { return m_settingsWindowController.get(); }
    // What the settings forms use, over the application's own services.
    SettingsServices settingsServices();
    // The SOP recording shared with the browser extension and its desktop step
    // recorder; null until the first task after GUI set-up.
    TourRecordingController *tourRecordingController() const { return m_tourRecordingController.get(); }
    TourRecorderCoordinator *tourRecorder() const { return m_tourRecorder.get(); }
    // The short messages near the bottom of the screen.
    ToastPanel &toasts();
    // The updater and the channel it follows; null until the GUI is set up.
    Updater *updater() const { return m_updater.get(); }
    UpdateChannelController *updateChannels() const { return m_updateChannels.get(); }

    // Whether the network can be reached; the one instance, made at GUI set-up.
    NetworkMonitor *networkMonitor() const { return m_networkMonitor.get(); }
    // The configured server's markup outbox; made at GUI set-up.
    MarkupOutboxHub *markupOutboxes() const { return m_markupOutboxes.get(); }
    // The sheet windows; null until the GUI is set up.
    SheetViewerWindows *sheetWindows() const { return m_sheetWindows.get(); }
    // Null until the first sheet window, and when pages are made another way.
    SheetViewerProcess *sheetViewer() const { return m_sheetViewer.get(); }
    // The daily report store and sync engine of the configured server, the same pair
    // for every window; null before GUI set-up, while signed out, or when the server's
    // report database cannot be opened.
    std::shared_ptr<DcrServers::Session> dailyReport();

    // The launch steps taken so far, in order; for diagnostics and tests.
    const QStringList &journal() const { return m_journal; }

Q_SIGNALS:
    // The process should end now (the application quits its event loop).
    void terminate();

private:
    void note(const QString &step);
    // Windows take the appearance setting and follow the desktop's scheme; once.
    void followAppearance();
    QCoro::Task<> finishPendingWorkThenTerminate();
    // Files what earlier runs left of their recordings and tells the user once.
    QCoro::Task<> recoverLeftOverRecordings();
    QCoro::Task<> confirmThenTerminate();
    void setupDrawings();
    void setupDailyReports();
    // The drawings section over the application's server, store, outbox and windows.
    QWidget *makeDrawingsView(QWidget *parent);
    MainWindowEnvironment mainWindowEnvironment();
    // What the tray popover's content is built over, afresh for every opening.
    MenuBarServices menuBarServices();
    // The SOP section over the one tour list and the tour actions.
    SOPSectionServices sopSectionServices();
    // The recording shortcuts: the environment's where it gives them, else the screen
    // recording's.
    RecordingHotkeyActions recordingHotkeyActions();
    void setupTours();
    void setupFileSync();
    void setupTourRecording();
    // "Record SOP" from a menu: the recording controller's start, made first if need be.
    void requestTourRecording();
    void setupExtensionMonitor();
    // The channel controller and the updater; started after the first event-loop turn.
    void setupUpdates();
    // Starts the AppImage at `path` once this process has gone (the single instance
    // would otherwise hand the new one over to this one).
    static void relaunchAfterExit(const QString &path);
    SpeechTranscriptionService *speechService();

    Environment m_environment;
    LaunchRole m_role;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TermsManager> m_terms;
    std::unique_ptr<ColorSchemeSource> m_colorScheme;
    std::unique_ptr<AppearanceController> m_appearance;
    std::unique_ptr<Clock> m_ownClock;
    Clock *m_clock = nullptr;
    std::unique_ptr<ExtensionConnectionMonitor> m_extensionMonitor;
    std::unique_ptr<SettingsWindowController> m_settingsWindowController;
    std::unique_ptr<UpdateChannelController> m_updateChannels;
    std::unique_ptr<Updater> m_updater;
    // The replaced AppImage to start once the process ends; empty: none.
    QString m_relaunchPath;
    std::unique_ptr<ExtensionInstallPrompt> m_extensionPrompt;
    std::unique_ptr<SettingsCredentialStore> m_credentials;
    std::unique_ptr<AuthGate> m_authGate;
    std::unique_ptr<TrackingServices> m_trackingServices;
    std::unique_ptr<SopPersonalDataRedactor> m_personalDataRedactor;
    std::unique_ptr<CaptureServices> m_captureServices;
    // Made with the shortcut's action; it waits for a running toggle when it goes.
    std::unique_ptr<DesktopIcons> m_desktopIcons;
    std::unique_ptr<AccountServices> m_accountServices;
    std::unique_ptr<URLRouter::Alerts> m_ownAlerts;
    URLRouter::Alerts *m_alerts = nullptr;
    std::unique_ptr<ToastPanel> m_toasts;
    std::unique_ptr<TourStore> m_tourStore;
    std::unique_ptr<TourActions> m_tourActions;
    std::unique_ptr<ComposerHost> m_composerHost;
    std::unique_ptr<ComposerCaptures> m_composerCaptures;
    // The upload front's transport, the front and the engine, in the order they rely
    // on each other.
    std::unique_ptr<OdooAPIClient> m_fileTransport;
    std::unique_ptr<SopUploadProgress> m_uploadProgress;
    std::unique_ptr<SopFileSync> m_fileSync;
    std::unique_ptr<TourSyncEngine> m_tourSyncEngine;
    std::unique_ptr<TourPickerWindowController> m_tourPickerWindowController;
    std::unique_ptr<CrossProcessBridges> m_bridges;
    // The host role's own: the extension's screenshots and activity level. The
    // activity monitor is not started there, so its level stays 0.
    std::unique_ptr<InputEventSource> m_hostInput;
    std::unique_ptr<ActivityMonitor> m_hostActivity;
    std::unique_ptr<ScreenCaptureManager> m_hostCapture;
    std::unique_ptr<QNetworkAccessManager> m_hostNetwork;
    std::unique_ptr<NativeMessagingHost> m_nativeMessagingHost;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    std::unique_ptr<MarkupOutboxHub> m_markupOutboxes;
    std::unique_ptr<MarkupOutboxPusher> m_markupPusher;
    std::unique_ptr<SpeechTranscriptionService> m_speechService;
    std::unique_ptr<TourRecorderCoordinator> m_tourRecorder;
    std::unique_ptr<TourRecordingController> m_tourRecordingController;
    std::unique_ptr<ComposerModel> m_composerModel;
    std::unique_ptr<MainWindowController> m_mainWindowController;
    // Its windows' pages run in WebEngine; they go before the main window's controller
    // whose policy they change, and before the outbox hub their models use.
    // Before the windows, whose pages it shows: it goes after them.
    std::unique_ptr<SheetViewerProcess> m_sheetViewer;
    std::unique_ptr<SheetViewerWindows> m_sheetWindows;
    // The drawings section's state, kept across its views so that showing it again
    // loads nothing; it goes before the windows and the hub it uses.
    std::shared_ptr<DrawingsModel> m_drawingsModel;
    MainWindowAccountViews m_accountViews;
    std::vector<std::function<QCoro::Task<>()>> m_pendingWork;
    QStringList m_journal;
    std::chrono::milliseconds m_saveWaitLimit = defaultSaveWaitLimit;
    bool m_guiDidSetUp = false;
    bool m_termsGateShown = false;
    bool m_terminating = false;
    // Late, so that its work goes before the settings, network and monitor it reads.
    std::unique_ptr<DcrServers> m_dailyReports;
    // Last, so it goes before the settings store it reads.
    std::unique_ptr<TourCatalog> m_tourCatalog;
};
