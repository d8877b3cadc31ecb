#pragma once

#include "mainwindow/MainWindowTracking.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class PermissionProbe;
class QLabel;
class QToolButton;
class QVBoxLayout;

// What the tray popover's content is built over. Every action is a call into another
// part of the application; an empty factory leaves its section out and an empty action
// disables its quick tool.
struct MenuBarServices
{
    // Whether a server address and an API key are both stored.
    std::function<bool()> isConfigured;
    // The desktop's accesses; null: both count as granted.
    PermissionProbe *permissions = nullptr;
    MainWindowTracking tracking;

    // "Open Settings" of the connect panel.
    std::function<void()> connectServer;
    std::function<QWidget *(QWidget *parent)> makePermissionPanel;
    std::function<QWidget *(QWidget *parent)> makeCaptureSection;
    std::function<QWidget *(QWidget *parent)> makeRecordSection;
    std::function<QWidget *(QWidget *parent)> makeTourSection;

    // The quick tools, left to right.
    std::function<void()> openHistory;
    std::function<void()> showQuickToolbar;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

// The content of the tray popover: the brand header, one status panel (connect,
// permissions, running timer or idle timer), the tracking's error line, the screenshot,
// screen-recording and SOP sections and the four quick tools. Made anew for every
// opening and keeps no state of its own: the status panel is chosen again whenever the
// tracking's error changes, and when the timer starts or stops if the choice got as far
// as the timer. GUI thread only.
class MenuBarView : public QWidget
{
    Q_OBJECT
public:
    // The width the popover frames it to.
    static constexpr int contentWidth = 320;

    enum class StatusPanel { notConfigured, permissions, tracking, idle };

    // The status panel for these facts, tested in this order: the connection, then
    // accessibility, then screen capture (not queried when accessibility is missing),
    // then the timer (read only when both accesses are there).
    static StatusPanel choosePanel(bool configured, const PermissionProbe *permissions,
                                   const std::function<bool()> &isTracking);

    explicit MenuBarView(MenuBarServices services, QWidget *parent = nullptr);

    // Moves `buttons`, which stand side by side in one box layout, into a grid of
    // `columns` where the first of them stood, so that a section made for the wide main
    // window fits the popover's width; the buttons of a column take its width. Does
    // nothing when they are not found so.
    static void arrangeInGrid(const QList<QWidget *> &buttons, int columns);

    StatusPanel statusPanel() const { return m_panel; }
    QWidget *statusPanelWidget() const { return m_panelWidget; }
    QWidget *errorRow() const { return m_errorRow; }
    QLabel *errorLabel() const { return m_errorLabel; }
    // "History", "Quick Tools", "Settings", "Quit".
    const QList<QToolButton *> &quickTools() const { return m_tools; }

    // Chooses the status panel again and shows the current error; a panel of the same
    // kind as before is kept with what the user entered in it.
    void evaluate();

private:
    QWidget *makeHeader();
    QWidget *makeErrorRow();
    QWidget *makeQuickTools();
    QToolButton *utilButton(QChar symbol, const QString &label, const std::function<void()> &action);
    QWidget *makePanel(StatusPanel panel);

    MenuBarServices m_services;
    QVBoxLayout *m_column = nullptr;
    int m_panelIndex = 0;
    StatusPanel m_panel = StatusPanel::notConfigured;
    QPointer<QWidget> m_panelWidget;
    bool m_panelBuilt = false;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    QList<QToolButton *> m_tools;
};
