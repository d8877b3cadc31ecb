#pragma once

#include "shell/MainSection.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AccessibilityFocusWatcher;
class AIDescriptionService;
class AuthGate;
class CaptureCoordinator;
class CaptureEditors;
class CaptureEngine;
class CaptureEntryPoints;
class CaptureHistory;
class CaptureHistoryWindowController;
class CaptureHotkeyManager;
class CaptureHUDWindow;
class Clock;
class InputEventSource;
class DocsLinks;
class MainMenu;
class MenuActions;
class NotificationCenter;
class OCREngine;
class OdooAPIClient;
class ColorSchemeSource;
class PermissionChecker;
class PermissionProbe;
class QuickAccessToolbarWindow;
struct QuickToolbarRecording;
class RecordingCoordinator;
class RecordingTargets;
class ScreenCapture;
struct CaptureSurfaces;
class SettingsStore;
class StatusItem;
class UserDefaults;

// The capture side of one process: the history, the coordinator over the X11 screen
// and its text recognition, the global hotkeys, the editors, the on-screen surfaces and
// the tray and main menus.
// Created once by the application delegate when the GUI is set up.
class CaptureServices : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        UserDefaults *defaults = nullptr;
        NotificationCenter *notifications = nullptr;
        AuthGate *gate = nullptr;
        std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
        std::function<void(std::optional<MainSection>)> openMainWindow;
        std::function<void()> quit;
        // The "Open…" command: picks a file and routes it like an opened link.
        std::function<void()> openFile;
        // The desktop's light or dark preference, which the tray icon follows.
        ColorSchemeSource *desktopScheme = nullptr;
        // "Record SOP" of the menus: the SOP recording controller's start request.
        std::function<void()> requestTourRecording;
        // "Edit SOP…" of the menus: the picker of the server's SOPs.
        std::function<void()> openTourPicker;
        // The desktop's key presses and clicks, which the keystroke display and the
        // mouse highlight follow; without it the quick-access toolbar offers neither.
        InputEventSource *input = nullptr;
        // "Check for Updates…" of the menus: the updater's manual check.
        std::function<void()> checkForUpdates;
    };

    explicit CaptureServices(Dependencies dependencies, QObject *parent = nullptr);
    ~CaptureServices() override;

    CaptureCoordinator &coordinator() const { return *m_coordinator; }
    CaptureHistory &history() const { return *m_history; }
    CaptureEditors &editors() const { return *m_editors; }
    CaptureEntryPoints &entryPoints() const { return *m_entryPoints; }
    CaptureHotkeyManager &hotkeys() const { return *m_hotkeys; }
    MenuActions &menuActions() const { return *m_menuActions; }
    // The one screen recording of the process.
    RecordingCoordinator &recording() const { return *m_recording; }
    MainMenu &mainMenu() const { return *m_mainMenu; }
    StatusItem &statusItem() const { return *m_statusItem; }
    // The one "Capture History" window, built on first open.
    void openHistoryWindow();
    // The one "Permissions" window with the permission setup panel, brought forward
    // when already open.
    void openPermissionWindow();
    // What the desktop lets the application do, and its settings pages.
    PermissionProbe &permissions() const { return *m_permissions; }
    PermissionChecker &permissionChecker() const { return *m_permissionChecker; }
    QWidget *permissionWindow() const { return m_permissionWindow; }
    // The quick-access toolbar, made on first use and kept; asks for a sign-in first.
    void showQuickToolbar();
    QuickAccessToolbarWindow *quickToolbar() const;

    // Whether the tray shows the application's icon: the way back to a closed window.
    bool hasTrayIcon() const;

    // Writes the editors' pending edits; awaited before the process ends.
    QCoro::Task<> flushPendingEdits();

private:
    void makeRecordingCoordinator(const CaptureSurfaces &surfaces, const std::shared_ptr<ScreenCapture> &screen);
    QuickToolbarRecording quickToolbarRecording() const;

    Dependencies m_deps;
    std::unique_ptr<Clock> m_clock;
    std::shared_ptr<AccessibilityFocusWatcher> m_focusWatcher;
    std::unique_ptr<PermissionProbe> m_permissions;
    std::unique_ptr<PermissionChecker> m_permissionChecker;
    QPointer<QWidget> m_permissionWindow;
    QPointer<QuickAccessToolbarWindow> m_quickToolbar;
    std::unique_ptr<OdooAPIClient> m_captionClient;
    std::unique_ptr<AIDescriptionService> m_captions;
    std::unique_ptr<OCREngine> m_ocr;
    std::unique_ptr<CaptureEngine> m_engine;
    std::unique_ptr<CaptureHistory> m_history;
    std::unique_ptr<CaptureHotkeyManager> m_hotkeys;
    std::unique_ptr<CaptureCoordinator> m_coordinator;
    std::unique_ptr<CaptureEditors> m_editors;
    std::unique_ptr<CaptureEntryPoints> m_entryPoints;
    std::unique_ptr<CaptureHUDWindow> m_hud;
    std::unique_ptr<CaptureHistoryWindowController> m_historyWindow;
    std::unique_ptr<DocsLinks> m_docs;
    std::unique_ptr<RecordingTargets> m_recordingTargets;
    std::unique_ptr<RecordingCoordinator> m_recording;
    std::unique_ptr<MenuActions> m_menuActions;
    std::unique_ptr<MainMenu> m_mainMenu;
    std::unique_ptr<StatusItem> m_statusItem;
};
