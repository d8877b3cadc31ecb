#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

class MenuActions;
class NotificationCenter;
class QWidget;

// The application's main menu. Linux desktops have no global menu bar, so the menu
// lives in the main window as its menu bar, and its menus also appear in the tray
// menu (see StatusItem). The capture and recording items carry the global shortcuts
// as key equivalents; the menu is built anew whenever a binding changes, never
// patched. GUI thread only.
class MainMenu : public QObject
{
    Q_OBJECT
public:
    MainMenu(MenuActions &actions, NotificationCenter &notifications, QObject *parent = nullptr);
    ~MainMenu() override;

    // A new menu bar with the application, File, Edit, Capture, Window and Help menus.
    static QMenuBar *build(MenuActions &actions, QWidget *parent = nullptr);
    // The Capture, Window and Help menus alone, as the tray menu also shows them.
    static QMenu *buildCaptureMenu(MenuActions &actions, QWidget *parent);
    static QMenu *buildWindowMenu(MenuActions &actions, QWidget *parent);
    static QMenu *buildHelpMenu(MenuActions &actions, QWidget *parent);

    // Shows the menu bar at the top of `window` (which must have a layout), replacing
    // one installed before; a rebuild replaces it there.
    void install(QWidget *window);
    // Builds the menu bar again from the current bindings.
    void rebuild();
    QMenuBar *menuBar() const { return m_menuBar; }

private:
    MenuActions &m_actions;
    QPointer<QWidget> m_window;
    QPointer<QMenuBar> m_menuBar;
};
