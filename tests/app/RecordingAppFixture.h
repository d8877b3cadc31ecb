#pragma once

// The running application set to record at once: signed in, a one-second countdown, both
// sound sources on, recordings filed under the temporary home's "Captures/Recordings".

#include "app/RunningAppFixture.h"
#include "screenrecording/RecordingControlsWindow.h"
#include "screenrecording/RecordingCoordinator.h"
#include "support/ShownWidget.h"

#include <QDir>
#include <QStringList>

class RecordingAppFixture : public RunningAppFixture
{
protected:
    void launchSignedIn(const QString &format = QStringLiteral("mp4"))
    {
        signIn();
        defaults.set(SettingsKeys::recordingCountdownDuration, qlonglong(1));
        defaults.set(SettingsKeys::recordingMicEnabled, true);
        defaults.set(SettingsKeys::recordingSystemAudioEnabled, true);
        defaults.set(SettingsKeys::recordingDefaultFormat, format);
        defaults.set(SettingsKeys::captureSaveLocation, saveFolder());
        launch();
    }

    QString saveFolder() const { return home.path() + QStringLiteral("/Captures"); }
    QString recordingsFolder() const { return saveFolder() + QStringLiteral("/Recordings"); }

    QStringList filed() const
    {
        return QDir(recordingsFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    RecordingCoordinator &recording() { return delegate->captureServices()->recording(); }

    bool waitForState(RecordingState state, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return recording().status().state == state; }, timeoutMs);
    }

    RecordingControlsWindow *controlBar()
    {
        RecordingControlsWindow *bar = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (bar = shownWidget<RecordingControlsWindow>()) != nullptr; }, 5000));
        return bar;
    }
};
