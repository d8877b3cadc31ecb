#pragma once

// A capture coordinator over an in-memory desktop, for the tests of the surfaces
// around it (post-capture panel, capture menu, quick-access toolbar), and helpers to
// read the X clipboard with tools nobody here wrote.

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/HotkeyBindings.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace surfaces {

class GrantedPermissions final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return true; }
};

// The stored bindings of a test: an override per action, else the action's default.
class BindingTable final : public HotkeyBindingTable
{
public:
    QHash<HotkeyAction, HotkeyCombo> overrides;

    void migrateAddScreenshotDefaultIfNeeded() override {}
    HotkeyCombo combo(HotkeyAction action) const override
    {
        return overrides.value(action, action.defaultCombo());
    }
    void removeAllBindings() override {}
    void bind(const HotkeyCombo &, std::function<void()>) override {}
};

inline QByteArray clipboardAs(const char *mimeType)
{
    return readServingEvents(s("xclip"), {s("-o"), s("-selection"), s("clipboard"), s("-t"), s(mimeType)});
}

class CaptureSurfaceFixture : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        ScreenDisplay display;
        display.displayID = 1;
        display.frame = QRect(0, 0, 640, 400);
        screen->content.displays = {display};
        coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Services{
            settings, engine, history, clock, permissions, center, nullptr, nullptr, &bindings});
        CaptureSurfaces surfaces;
        surfaces.presentPanel = [this](const CaptureResult &result) { presented.append(result); };
        coordinator->setSurfaces(surfaces);
    }

    void TearDown() override { QTest::qWait(20); }

    // Awaits `task` while fake time moves on in small steps.
    void drive(QCoro::Task<> task)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { clock.advance(std::chrono::milliseconds(10)); });
        ticker.start(1);
        awaitTask(std::move(task), 30000);
    }

    // Lets fake time run until `done` holds.
    bool runUntil(const std::function<bool()> &done)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { clock.advance(std::chrono::milliseconds(10)); });
        ticker.start(1);
        return QTest::qWaitFor(done, 20000);
    }

    FakeClock clock;
    GrantedPermissions permissions;
    BindingTable bindings;
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    CaptureEngine engine{screen};
    CaptureHistory history{settings, center, nullptr, false};
    std::unique_ptr<CaptureCoordinator> coordinator;
    QList<CaptureResult> presented;
};

} // namespace surfaces
