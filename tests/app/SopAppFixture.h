#pragma once

// The running application signed in as "Ada Admin", with its tours in the temporary home
// and captures filed under its "Captures". Not launched yet.

#include "app/RunningAppFixture.h"

class SopAppFixture : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        qputenv("ORVELO_TOURS_ROOT", (home.path() + QStringLiteral("/tours")).toUtf8());
        defaults.set(SettingsKeys::captureSaveLocation, home.path() + QStringLiteral("/Captures"));
        signIn();
        defaults.set(SettingsKeys::connectedUserName, QStringLiteral("Ada Admin"));
    }
    void TearDown() override
    {
        RunningAppFixture::TearDown();
        qunsetenv("ORVELO_TOURS_ROOT");
    }
};
