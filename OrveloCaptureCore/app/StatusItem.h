#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ColorSchemeSource;
class MenuActions;
class NotificationCenter;
class QSystemTrayIcon;
class SettingsStore;
class TrayPopover;

// The application's permanent presence on the desktop: the tray icon (the status
// item), its popover and its menu. It exists while the menu-bar icon setting is on; a
// click on it opens or closes the popover (the menu while none is given), the context
// click opens the menu. The capture and recording items carry the global shortcuts,
// and the menu is built anew whenever a binding changes. GUI thread only.
class StatusItem : public QObject
{
    Q_OBJECT
public:
    // The icon's accessible description.
    static inline const QString iconDescription = QStringLiteral("OrveloCapture");

    StatusItem(MenuActions &actions, QObject *parent = nullptr);
    ~StatusItem() override;

    // A new tray menu: the new screenshot and recording items, "Open Orvelo Desktop",
    // "Settings…", the main menu's Capture, Window and Help menus with About and the
    // update check (Linux has no global menu bar to hold them), and Quit.
    static QMenu *makeTrayMenu(MenuActions &actions, QWidget *parent = nullptr);

    // Creates or removes the tray icon.
    void applyMenuBarVisibility(bool visible);
    // Keeps the tray icon in step with the menu-bar icon setting from now on.
    void observeMenuBarVisibility(SettingsStore &settings);
    // Rebuilds the tray menu on every change of the global shortcuts.
    void observeHotkeyBindingsForMenus(NotificationCenter &notifications);
    // Gives the tray icon a new menu from the current bindings.
    void rebuildMenu();
    // From now on a click on the icon toggles a popover with this content; `opened`
    // runs at every opening.
    void setPopoverContent(std::function<QWidget *(QWidget *parent)> makeContent, std::function<void()> opened);
    // A click on the icon as the tray reports it.
    void iconActivated(int reason);
    TrayPopover *popover() const { return m_popover.get(); }

    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu; }

    // The 44 × 44 brand mark, drawn at 18 × 18 in ink that reads on the tray: light on a
    // dark panel, dark on a light one; a null icon when its data cannot be decoded.
    static QIcon menuBarIcon(bool darkPanel);
    // The tray is part of the desktop, so its icon follows the desktop's colour scheme
    // (not the application's own appearance setting), also when it changes.
    void followDesktopScheme(ColorSchemeSource &scheme);
    static QImage menuBarIconImage();

private:
    // The icon for the tray's present scheme (light when none is known).
    QIcon currentIcon() const;
    MenuActions &m_actions;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_menu;
    std::unique_ptr<TrayPopover> m_popover;
    bool m_observingBindings = false;
    QPointer<ColorSchemeSource> m_desktopScheme;
};
