#pragma once

#include "settingswindow/SettingsPanel.h"
#include "settingswindow/SettingsServices.h"
#include "settingswindow/SettingsView.h"
#include "shell/PermissionChecker.h"
#include "support/FakeClock.h"
#include "support/PickWithKeys.h"
#include "support/ScriptedPermissions.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

// A settings panel or view over a store in a temporary home, a fake clock, a scripted
// probe and fixed device lists (the test session has no camera). Hooks that would leave
// the process (folder dialog, file manager, browser) record their calls instead.
class SettingsFixture : public ::testing::Test, public SettingsHome
{
protected:
    FakeClock clock;
    ScriptedPermissions probe;
    PermissionChecker checker{probe};
    QList<MediaDevice> cameras;
    QList<MediaDevice> microphones;
    bool textRecognition = true;
    std::optional<QString> chosenFolder;
    QStringList openedFolders;
    QList<QUrl> openedInBrowser;
    QList<QUrl> openedUrls;
    int manifestInstalls = 0;
    // The Chromium-family browser the machine seems to have, by name.
    std::optional<QString> extensionBrowser = QStringLiteral("Chromium");
    // Each look-up of that browser, by the thread it ran on.
    QList<QThread *> browserLookups;
    QMutex lookupsLock;
    // Given: each look-up waits for one release of it.
    QSemaphore *lookupGate = nullptr;
    std::optional<QString> unpackedExtensionFolder;

    SettingsServices services()
    {
        SettingsServices s;
        s.settings = &settings;
        s.notifications = &center;
        s.defaults = &defaults;
        s.clock = &clock;
        s.probe = &probe;
        s.permissions = &checker;
        s.cameras = [this] { return cameras; };
        s.microphones = [this] { return microphones; };
        s.textRecognitionAvailable = [this] { return textRecognition; };
        s.chooseFolder = [this](QWidget *, const QString &) { return chosenFolder; };
        s.openFolder = [this](const QString &folder) { openedFolders.append(folder); };
        s.openUrl = [this](const QUrl &url) { openedUrls.append(url); };
        s.findExtensionBrowser = [this]() -> std::optional<SettingsServices::ExtensionBrowser> {
            {
                QMutexLocker locked(&lookupsLock);
                browserLookups.append(QThread::currentThread());
            }
            if (lookupGate)
                lookupGate->acquire();
            if (!extensionBrowser)
                return std::nullopt;
            return SettingsServices::ExtensionBrowser{
                *extensionBrowser, [this](const QUrl &url) { openedInBrowser.append(url); }};
        };
        s.installHostManifests = [this] { ++manifestInstalls; };
        s.unpackedExtensionFolder = [this] { return unpackedExtensionFolder; };
        return withSystemDefaults(std::move(s));
    }

    // A panel on screen at the view's size; it is deleted with the fixture.
    SettingsPanel *showPanel(SettingsTab tab)
    {
        m_panel = std::make_unique<SettingsPanel>(services(), tab);
        m_panel->resize(SettingsView::minimumViewSize - QSize(SettingsView::sidebarWidth + 1, 0));
        m_panel->show();
        settle();
        return m_panel.get();
    }

    SettingsView *showView(SettingsTab tab)
    {
        m_view = std::make_unique<SettingsView>(services(), tab);
        m_view->resize(SettingsView::minimumViewSize);
        m_view->show();
        settle();
        return m_view.get();
    }

    // Lets queued rebuilds and deferred deletions run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The widget of type T named `name` in the panel's current form.
    template <typename T> T *formChild(SettingsPanel *panel, const QString &name)
    {
        settle();
        return panel->form() ? panel->form()->findChild<T *>(name) : nullptr;
    }

    // Picks the item labelled `label` with the keys, then lets the rebuilt form settle.
    static void pick(QComboBox *select, const QString &label)
    {
        pickWithKeys(select, label);
        settle();
    }

    // The value under `key` as Python's plistlib reads it from the defaults file, as
    // {"type": <Python type name>, "value": ...}; the type is "NoneType" when absent.
    QJsonObject readByPlistlib(const QString &key)
    {
        const QString script = QStringLiteral("import json, plistlib, sys\n"
                                              "with open(sys.argv[1], 'rb') as f:\n"
                                              "    value = plistlib.load(f).get(sys.argv[2])\n"
                                              "print(json.dumps({'type': type(value).__name__, "
                                              "'value': value}))\n");
        const ToolRun python = runTool(QStringLiteral("python3"),
                                       {QStringLiteral("-c"), script, defaults.filePath(), key});
        EXPECT_EQ(python.exitCode, 0) << python.errors.constData();
        return QJsonDocument::fromJson(python.output).object();
    }

    void TearDown() override
    {
        m_view.reset();
        m_panel.reset();
        settle();
    }

private:
    std::unique_ptr<SettingsPanel> m_panel;
    std::unique_ptr<SettingsView> m_view;
};
