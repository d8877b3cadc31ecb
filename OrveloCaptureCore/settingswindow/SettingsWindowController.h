#pragma once

#include "settingswindow/SettingsServices.h"

#include <QObject>
#include <QPointer>

#include <functional>

class EditingShortcutWindow;
class SettingsView;

// The Settings window: one at a time, made by the application once and kept for the
// process. Opening it while it is shown brings it forward with its tab and search as
// they were; after a close a new window starts at General with an empty search.
// Opening or activating it makes the application a regular one (in the task bar);
// closing it makes it a tray application again, whatever else is open.
class SettingsWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize windowSize{680, 520};
    static inline const QString windowTitle = QStringLiteral("Settings");

    explicit SettingsWindowController(SettingsServices services, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    void open();

    // The window while one is open.
    EditingShortcutWindow *window() const { return m_window; }
    SettingsView *view() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowClosed();

    SettingsServices m_services;
    QPointer<EditingShortcutWindow> m_window;
};
