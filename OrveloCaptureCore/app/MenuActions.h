#pragma once

#include "account/AuthGate.h"
#include "capture/HotkeyAction.h"
#include "shell/MainSection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class CaptureCoordinator;
class HotkeyBindingTable;
class QAction;
class QWidget;
class UserDefaults;

// The actions behind the application's menus (the tray menu and the main menu).
// Captures, recordings, settings and "Edit SOP…" need a signed-in user and ask the
// gate first; a refused action shows the sign-in screen and is dropped. Capture and
// recording work is started and left to run, so every action returns at once.
// GUI thread only.
class MenuActions : public QObject
{
    Q_OBJECT
public:
    // What the actions reach. An empty callback leaves its menu item disabled.
    struct Services
    {
        // The signed-in gate; without one every action runs as signed in.
        AuthGate *gate = nullptr;
        // Each item's key equivalent is its action's global shortcut; none without.
        const HotkeyBindingTable *hotkeys = nullptr;
        UserDefaults *defaults = nullptr;
        CaptureCoordinator *capture = nullptr;
        // Capture entry points with the region selector and the window picker.
        std::function<void()> captureRegionInteractive;
        std::function<void()> pickAndCaptureWindow;
        // Screen recording of the display under the pointer, or of a dragged region;
        // their items are disabled while empty.
        std::function<void()> startFullDisplayRecording;
        std::function<void()> startRegionRecording;
        // SOP recording (the tour recording controller's requestStart, which does its
        // own checks) and the picker of server SOPs.
        std::function<void()> requestTourRecording;
        std::function<void()> openTourPicker;
        // Shows the main window on a section, or on the one it shows when none.
        std::function<void(std::optional<MainSection>)> openMainWindow;
        std::function<void()> openFile;
        // The window that shows and asks for the accesses capture needs.
        std::function<void()> openPermissions;
        // The updater's manual check; the item is disabled while empty.
        std::function<void()> checkForUpdates;
        // Opens a documentation page by its path.
        std::function<void(const QString &docsPath)> openDocumentation;
        // Opens a web page; the desktop's browser when empty.
        std::function<void(const QUrl &)> openUrl;
        std::function<void()> quit;
    };

    explicit MenuActions(Services services, QObject *parent = nullptr);

    const Services &services() const { return m_services; }

    // Sets the action's global shortcut as the item's key equivalent: none while the
    // shortcut is unbound or its key has no menu character.
    void applyKeyEquivalent(QAction *item, HotkeyAction action) const;

    // The menu actions. The ones taking a widget send to it (the focus widget of the
    // active window when null).
    void captureScreenFromMenu();
    void captureRegionFromMenu();
    void captureWindowFromMenu();
    void recordScreenFromMenu();
    void recordRegionFromMenu();
    void recordTourFromMenu();
    void editTourFromMenu();
    // The item's data names the section by raw value; anything else is "screenshot".
    void openMainWindowSection(const QAction *item);
    void openSettingsFromMenu();
    void openAboutFromMenu();
    void openFileFromMenu();
    void openPermissionsFromMenu();
    void checkForUpdates();
    void saveFromMenu(QWidget *target = nullptr);
    void saveAsFromMenu(QWidget *target = nullptr);
    // Whether something along the focus chain can be saved; File › Save follows it.
    static bool canSave();
    void openDocumentation();
    void reportIssue();
    void quitFromMenu();

    // Whether the item for a callback has somewhere to go.
    bool canRecord() const { return bool(m_services.startFullDisplayRecording); }

    // The save requests the menus send to the focus widget and its ancestors, which
    // answer with a slot of this name.
    static inline const char *saveDocumentSlot = "saveDocument";
    static inline const char *saveDocumentAsSlot = "saveDocumentAs";

private:
    bool allowed(AuthGate::Reason reason) const;
    void sendAlongFocusChain(QWidget *target, const char *slot) const;
    // The first widget from `target` (else the focus) up to its window with `slot`.
    static QWidget *focusChainReceiver(QWidget *target, const char *slot);

    Services m_services;
};
