#pragma once

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEditors.h"
#include "capture/CaptureEngine.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/SettingsHome.h"

#include <memory>

#include <QCoreApplication>

// The capture side over a settings home as the application builds it: a fake screen,
// the history, the coordinator and the editors on a fake clock, every permission
// granted, captures saved in the home's "Captures" folder. A fixture derives from it
// after its SettingsHome and hands that over.
class CaptureEditorsHome
{
protected:
    explicit CaptureEditorsHome(SettingsHome &base)
        : history{base.settings, base.center, nullptr, false}
    {
        base.settings.setCaptureSaveLocation(base.home.path() + QStringLiteral("/Captures"));
        coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Services{
            base.settings, engine, history, clock, permissions, base.center});
        editors = std::make_unique<CaptureEditors>(*coordinator, clock);
    }

    // At teardown: the editors' windows go while the settings are still there, and what
    // they left for deletion goes with them.
    void closeEditors()
    {
        editors.reset();
        QCoreApplication::processEvents();
    }

    class Granted final : public PermissionProbe
    {
    public:
        bool isGranted(Permission) const override { return true; }
        bool openSettings(Permission) override { return false; }
    };

    FakeClock clock;
    Granted permissions;
    CaptureEngine engine{std::make_shared<FakeScreenCapture>()};
    CaptureHistory history;
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<CaptureEditors> editors;
};
