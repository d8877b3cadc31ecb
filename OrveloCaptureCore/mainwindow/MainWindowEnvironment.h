#pragma once

#include "shell/AboutView.h"
#include "mainwindow/CaptureSections.h"
#include "shell/MainSection.h"
#include "mainwindow/MainWindowAccountViews.h"
#include "mainwindow/MainWindowTracking.h"
#include "mainwindow/ObservedFlag.h"

#include <QUrl>

#include <functional>
#include <memory>

class AuthGate;
class MainWindowView;
class NotificationCenter;
class OdooAPIClient;
class QWidget;
class SettingsStore;

// The long-lived services a main window is built over. The application owns them
// for the life of the process and hands them to every window it builds; a window
// never creates one of its own. Hooks of subsystems that are not there are empty, and
// the window leaves their spots empty.
struct MainWindowEnvironment
{
    SettingsStore *settings = nullptr;
    NotificationCenter *notifications = nullptr;
    AuthGate *gate = nullptr;

    std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
    // Opens a web page; empty opens it in the desktop's browser.
    std::function<void(const QUrl &)> openUrl;

    MainWindowAccountViews accountViews;
    MainWindowTracking tracking;

    // The screenshot and record sections over the capture and recording parts; where
    // they are not given, those sections come from makeSectionContent.
    CaptureSections captureSections;
    // The content of the screenshot, record, SOP, drawings and settings sections;
    // null, or an empty hook, leaves the section's area empty. The view is the window
    // asking: its navigator and settings tab belong to it.
    std::function<QWidget *(MainSection section, MainWindowView &view, QWidget *parent)>
        makeSectionContent;
    // The daily report screen over the application's one report store and sync engine
    // (made once per process, never per window); null when that store could not be
    // opened.
    std::function<QWidget *(QWidget *parent)> makeDailyReportView;
    // The global search field of the app bar; the view is the window it searches for,
    // whose section a hit switches and over whose content the hits show.
    std::function<QWidget *(MainWindowView &view, QWidget *parent)> makeSearchField;

    // A capture is open in the screenshot section's inline editor, which then takes the
    // whole content area.
    ObservedFlag inlineEditorOpen;
    // The signed-in user picked a section on the rail, just before it is shown: the
    // screenshot section closes its inline editor and reloads the gallery, the record
    // section reloads its recordings.
    std::function<void(MainSection section)> railWillSelect;
    // Writes pending annotation edits (the inline editor's and the editor window's)
    // before the window's views go away.
    std::function<void()> flushAnnotationEdits;

    // The About page's update check and update-channel row.
    AboutView::Hooks aboutHooks;
};
