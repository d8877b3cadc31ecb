#pragma once

#include "settingswindow/SettingsServices.h"
#include "settingswindow/SettingsTab.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>
#include <stop_token>

class QMessageBox;
class QScrollArea;

// The content beside the settings sidebar: the selected tab's form in a scrolling
// column at most 640 wide, kept at the top left. It holds what the forms need besides
// the settings store: the permission states (read again every 2 s while the panel is
// on screen), the extension section's pairing state, and the information alert.
//
// The General, Recording and Screenshot forms are rebuilt whenever what they show may
// have changed (a setting, the connection, the extension's heartbeat); the rebuild
// keeps the scroll position and the focused field. The Shortcuts form is built once
// per visit, so a shortcut being recorded is never cut off.
class SettingsPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds permissionPollInterval{2000};
    static constexpr int maxFormWidth = 640;
    static constexpr int formMargin = 20;

    struct PermissionStates
    {
        bool screenRecording = false;
        bool accessibility = false;
        bool camera = false;
        bool microphone = false;
        bool operator==(const PermissionStates &) const = default;
    };

    // What the browser-extension section keeps while the panel lives, across tabs.
    struct ExtensionState
    {
        // The override identifier as typed, first read from the store.
        QString typedId;
        bool advancedOpen = false;
        // The confirmation note under the override buttons.
        std::optional<QString> note;
        // "Install extension" is looking for the browser.
        bool findingBrowser = false;
    };

    // `services` must hold the store, the clock and the probe; see withSystemDefaults.
    SettingsPanel(SettingsServices services, SettingsTab tab, QWidget *parent = nullptr);
    ~SettingsPanel() override;

    SettingsTab tab() const { return m_tab; }
    void setTab(SettingsTab tab);
    const SettingsServices &services() const { return m_services; }

    PermissionStates permissionStates() const { return m_permissions; }
    // Reads the four states (and the login item's) now, and rebuilds the General form
    // when one changed.
    void refreshPermissions();

    ExtensionState &extensionState() { return m_extension; }
    // Shows `note` under the override buttons, replacing any note shown. Each call
    // removes its note 4 s later unless a different text is showing by then, so the
    // same text shown twice goes 4 s after the first time.
    void flashExtensionNote(const QString &note);
    static constexpr std::chrono::milliseconds extensionNoteDuration{4000};

    // Rebuilds the shown form on the next turn of the event loop; several requests
    // before then make one rebuild. The Shortcuts form ignores it.
    void scheduleRebuild();
    // Rebuilds at once.
    void rebuild();

    // An alert with `text` as its title and one "OK" button, over the panel's window.
    void showInfoAlert(const QString &text);
    // The alert on screen, if any.
    QMessageBox *infoAlert() const;

    QScrollArea *scrollArea() const { return m_scroll; }
    // The form on screen.
    QWidget *form() const { return m_form; }

Q_SIGNALS:
    // The form was replaced.
    void rebuilt();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeForm();
    void startPolling();
    void stopPolling();

    SettingsServices m_services;
    SettingsTab m_tab;
    PermissionStates m_permissions;
    bool m_launchAtLogin = false;
    ExtensionState m_extension;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QPointer<QWidget> m_form;
    QPointer<QMessageBox> m_infoAlert;
    bool m_rebuildQueued = false;
    bool m_polling = false;
    std::stop_source m_poll;
};
