// The recording coordinator as a state machine: starts, the countdown, pauses, mutes,
// devices, the webcam bubble, the border, stop, cancel and a recorder failing midway,
// over fake recorders, the fake clock and scripted target sources.

#include "foundation/OrveloError.h"
#include "platform/PermissionProbe.h"
#include "recording/CameraBubbleWindow.h"
#include "recording/CameraCaptureController.h"
#include "recording/RecordingHistory.h"
#include "screenrecording/FakeRecorders.h"
#include "screenrecording/LeftOverRecordings.h"
#include "screenrecording/RecordingCoordinator.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/SettingsHome.h"
#include "support/SyntheticCameraSource.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>
#include <thread>

#include <QLockFile>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace coordinatortest {

class FakePermissions final : public PermissionProbe
{
public:
    bool isGranted(Permission permission) const override
    {
        if (permission == Permission::Camera)
            return camera;
        if (permission == Permission::Microphone)
            return microphone;
        return true;
    }
    bool openSettings(Permission permission) override
    {
        opened.append(permission);
        return true;
    }
    bool camera = true;
    bool microphone = true;
    QList<Permission> opened;
};

// A countdown window that remembers what it was told.
struct CountdownLog
{
    QList<std::optional<int>> counts;
    int fronts = 0;
    int outs = 0;
    int made = 0;
};

class LoggedCountdown final : public CountdownOverlay
{
public:
    explicit LoggedCountdown(CountdownLog &log) : m_log(log) { ++m_log.made; }
    void orderFront() override { ++m_log.fronts; }
    void setCount(std::optional<int> count) override { m_log.counts.append(count); }
    void orderOut() override { ++m_log.outs; }

private:
    CountdownLog &m_log;
};

class LoggedOverlay final : public TrackingOverlay
{
public:
    explicit LoggedOverlay(int &running) : m_running(running) {}
    void start() override { ++m_running; }
    void stop() override { --m_running; }

private:
    int &m_running;
};

inline QCoro::Task<std::optional<RecordingTarget>> giveTarget(std::optional<RecordingTarget> target)
{
    co_return target;
}

inline QCoro::Task<std::optional<RecordingTarget>> refuseTarget(QString message)
{
    throw OrveloError(message);
    co_return std::nullopt;
}

// Holds its start until the test advances the fake clock by an hour, as a region
// selector or a picker holds it until the user acts.
inline QCoro::Task<std::optional<RecordingTarget>> targetLater(Clock &clock, RecordingTarget target)
{
    const std::chrono::milliseconds hour{3'600'000};
    co_await clock.sleep(hour);
    co_return target;
}

struct CoordinatorFixture : ::testing::Test, SettingsHome
{
    FakeClock clock;
    FakePermissions permissions;
    FakeRecorders recorders;
    CountdownLog countdown;
    int overlaysRunning = 0;
    int controlBarsMade = 0;
    QList<QPointer<QWidget>> controlBars;
    QList<QPointer<QWidget>> borders;
    QList<QRect> borderRegions;
    QStringList opened;
    int sourceCalls = 0;
    int camerasMade = 0;
    QSet<QString> connectedMicrophones{s("orv_mic"), s("orv_mic2")};
    std::unique_ptr<RecordingHistory> history;
    std::unique_ptr<RecordingCoordinator> coordinator;

    RecordingTarget display{FrameStreamTarget{}, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080),
                            false};
    RecordingTarget region{regionStream(QRect(100, 50, 300, 200)), QRect(0, 0, 300, 200),
                           QRect(100, 50, 300, 200), true};

    static FrameStreamTarget regionStream(const QRect &rect)
    {
        FrameStreamTarget target;
        target.kind = FrameStreamTarget::Kind::Region;
        target.region = rect;
        return target;
    }

    CoordinatorFixture()
    {
        settings.setRecordingCountdownDuration(0);
        history = std::make_unique<RecordingHistory>(settings, center, clock, nullptr, false);
    }

    ~CoordinatorFixture() override
    {
        recorders.releaseStops();
        coordinator.reset();
        // Failed stops keep their temporary files by design; the test does not.
        for (const ScreenRecorderRequest &request : recorders.requests())
            QDir(QFileInfo(request.outputPath).absolutePath()).removeRecursively();
    }

    RecordingTargetSource scripted(const RecordingTarget &target)
    {
        return [this, target] {
            ++sourceCalls;
            return giveTarget(target);
        };
    }

    RecordingCoordinator::Dependencies dependencies()
    {
        RecordingCoordinator::Dependencies d(settings, clock, center);
        d.history = history.get();
        d.permissions = &permissions;
        d.resolveMicrophoneID = [this](const QString &id) -> std::optional<QString> {
            if (!id.isEmpty() && connectedMicrophones.contains(id))
                return id;
            return std::nullopt;
        };
        d.screenScale = [] { return 1.0; };
        d.makeRecorder = recorders.factory();
        d.makeCountdownOverlay = [this] { return std::make_unique<LoggedCountdown>(countdown); };
        d.makeMouseHighlight = [this] { return std::make_unique<LoggedOverlay>(overlaysRunning); };
        d.makeKeystrokeDisplay = [this] {
            return std::make_unique<LoggedOverlay>(overlaysRunning);
        };
        d.makeBorder = [this](const QRect &region) {
            auto window = std::make_unique<QWidget>();
            borders.append(window.get());
            borderRegions.append(region);
            return window;
        };
        d.makeCameraController = [this] {
            ++camerasMade;
            return std::make_unique<CameraCaptureController>(
                [] { return std::make_unique<SyntheticCameraSource>(); },
                [](const QString &) {
                    return std::optional<MediaDevice>(MediaDevice{s("cam"), s("Camera")});
                });
        };
        d.makeControlBar = [this](RecordingControls &) {
            ++controlBarsMade;
            auto window = std::make_unique<QWidget>();
            controlBars.append(window.get());
            return window;
        };
        d.openFile = [this](const QString &path) { opened.append(path); };
        d.displayUnderPointer = scripted(display);
        d.region = scripted(region);
        return d;
    }

    RecordingCoordinator &make() { return make(dependencies()); }
    RecordingCoordinator &make(RecordingCoordinator::Dependencies d)
    {
        coordinator = std::make_unique<RecordingCoordinator>(std::move(d));
        return *coordinator;
    }

    RecordingState state() const { return coordinator->status().state; }

    // A display recording, running once this returns (no countdown unless set).
    void startRecording()
    {
        awaitTask(coordinator->startFullDisplayRecording());
        ASSERT_EQ(state(), RecordingState::recording);
    }

    // The running recording's temporary file.
    QString outputPath() const { return recorders.requests().back().outputPath; }

    int liveWindows(const QList<QPointer<QWidget>> &windows) const
    {
        return int(std::count_if(windows.begin(), windows.end(),
                                 [](const QPointer<QWidget> &w) { return !w.isNull(); }));
    }
};

} // namespace coordinatortest

using namespace coordinatortest;

namespace {

using State = RecordingState;
using namespace std::chrono_literals;

// What status() went through, as the views saw it.
struct StatusTrail
{
    explicit StatusTrail(RecordingCoordinator &coordinator)
    {
        QObject::connect(&coordinator, &RecordingControls::statusChanged, &coordinator,
                         [this, &coordinator] { seen.append(coordinator.status()); });
    }
    QList<State> states() const
    {
        QList<State> out;
        for (const RecordingStatus &status : seen) {
            if (out.isEmpty() || out.back() != status.state)
                out.append(status.state);
        }
        return out;
    }
    QList<RecordingStatus> seen;
};

} // namespace

TEST_F(CoordinatorFixture, CountdownShowsEachSecondThenRecords)
{
    struct Row
    {
        const char *name;
        int seconds;
        QList<int> shown;
    };
    const Row rows[] = {
        {"three seconds", 3, {3, 2, 1}},
        {"one second", 1, {1}},
        {"none", 0, {}},
        {"negative", -2, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        countdown = {};
        settings.setRecordingCountdownDuration(row.seconds);
        make();
        QList<int> shown;
        QList<int> secondsAt;
        const auto start = clock.now();
        QObject::connect(coordinator.get(), &RecordingControls::statusChanged, coordinator.get(),
                         [&] {
                             const RecordingStatus now = coordinator->status();
                             if (now.state == State::countdown &&
                                 (shown.isEmpty() || shown.back() != now.countdown)) {
                                 shown.append(now.countdown);
                                 secondsAt.append(int(start.secsTo(clock.now())));
                             }
                         });
        const int startedBefore = recorders.started();
        QCoro::Task<> starting = coordinator->startFullDisplayRecording();
        for (int i = 0; i < row.seconds; ++i) {
            EXPECT_EQ(recorders.started(), startedBefore) << "the recorder waits for the countdown";
            clock.advance(1s);
        }
        awaitTask(std::move(starting));
        EXPECT_EQ(shown, row.shown);
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(secondsAt, (QList<int>{0, 1, 2}.mid(0, row.shown.size())));
        }
        EXPECT_EQ(state(), State::recording);
        EXPECT_EQ(countdown.made, row.shown.isEmpty() ? 0 : 1) << "no window without a countdown";
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(countdown.fronts, 1);
            EXPECT_EQ(countdown.outs, 1);
            QList<std::optional<int>> expected;
            for (int n : row.shown)
                expected.append(n);
            EXPECT_EQ(countdown.counts, expected);
        }
        awaitTask(coordinator->cancelRecording());
    }
}

// Requests that do not fit the state change nothing and reach no recorder; the
// countdown in particular cannot be paused, stopped or cancelled.
TEST_F(CoordinatorFixture, RequestsOutOfStateAreIgnored)
{
    enum class Phase { idle, countdown, recording, paused };
    enum class Request { pause, resume, stop, cancel };
    struct Row
    {
        const char *name;
        Phase phase;
        Request request;
        State expected;
    };
    const Row rows[] = {
        {"pause while idle", Phase::idle, Request::pause, State::idle},
        {"stop while idle", Phase::idle, Request::stop, State::idle},
        {"cancel while idle", Phase::idle, Request::cancel, State::idle},
        {"pause during the countdown", Phase::countdown, Request::pause, State::countdown},
        {"stop during the countdown", Phase::countdown, Request::stop, State::countdown},
        {"cancel during the countdown", Phase::countdown, Request::cancel, State::countdown},
        {"resume while recording", Phase::recording, Request::resume, State::recording},
        {"a second pause", Phase::paused, Request::pause, State::paused},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setRecordingCountdownDuration(row.phase == Phase::countdown ? 2 : 0);
        make();
        std::optional<QCoro::Task<>> starting;
        if (row.phase != Phase::idle)
            starting.emplace(coordinator->startFullDisplayRecording());
        if (row.phase == Phase::recording || row.phase == Phase::paused) {
            awaitTask(std::move(*starting));
            starting.reset();
        }
        if (row.phase == Phase::paused)
            coordinator->pauseRecording();
        recorders.clearCalls();
        const RecordingStatus before = coordinator->status();
        QSignalSpy changed(coordinator.get(), &RecordingControls::statusChanged);

        switch (row.request) {
        case Request::pause:
            coordinator->pauseRecording();
            break;
        case Request::resume:
            coordinator->resumeRecording();
            break;
        case Request::stop:
            awaitTask(coordinator->stopRecording());
            break;
        case Request::cancel:
            awaitTask(coordinator->cancelRecording());
            break;
        }
        EXPECT_EQ(state(), row.expected);
        EXPECT_EQ(coordinator->status(), before);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_TRUE(recorders.calls().isEmpty()) << recorders.calls().join(s(", ")).toStdString();

        if (row.phase == Phase::countdown) {
            clock.advance(2s);
            awaitTask(std::move(*starting));
            EXPECT_EQ(state(), State::recording) << "the recording starts when the countdown ends";
        }
        awaitTask(coordinator->cancelRecording());
    }
}

// Only an idle coordinator starts: a second start can never orphan a running recorder.
TEST_F(CoordinatorFixture, ASecondStartIsIgnoredUnlessIdle)
{
    enum class Phase { findingTarget, countdown, recording, paused, stopping };
    struct Row
    {
        const char *name;
        Phase phase;
    };
    const Row rows[] = {
        {"while the target is being picked", Phase::findingTarget},
        {"during the countdown", Phase::countdown},
        {"while recording", Phase::recording},
        {"while paused", Phase::paused},
        {"while stopping", Phase::stopping},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setRecordingCountdownDuration(row.phase == Phase::countdown ? 3 : 0);
        RecordingCoordinator::Dependencies d = dependencies();
        d.displayUnderPointer = [this] {
            ++sourceCalls;
            return targetLater(clock, display);
        };
        make(std::move(d));
        const int startedAtFirst = recorders.started();

        std::optional<QCoro::Task<>> first;
        if (row.phase == Phase::findingTarget) {
            first.emplace(coordinator->startFullDisplayRecording());
        } else {
            first.emplace(coordinator->startRegionRecording());
            if (row.phase != Phase::countdown) {
                awaitTask(std::move(*first));
                first.reset();
            }
        }
        if (row.phase == Phase::paused)
            coordinator->pauseRecording();
        std::optional<QCoro::Task<>> stopping;
        if (row.phase == Phase::stopping) {
            recorders.holdStops();
            stopping.emplace(coordinator->stopRecording());
            QTRY_VERIFY(recorders.stopIsWaiting());
            ASSERT_EQ(state(), State::stopping);
        }
        const int sourcesBefore = sourceCalls;
        const RecordingState stateBefore = state();

        awaitTask(coordinator->startFullDisplayRecording());
        awaitTask(coordinator->startRegionRecording());
        awaitTask(coordinator->pickAndRecordScreen());
        EXPECT_EQ(state(), stateBefore);
        EXPECT_EQ(sourceCalls, sourcesBefore) << "no second target is asked for";

        if (stopping) {
            recorders.releaseStops();
            awaitTask(std::move(*stopping));
        }
        if (first) {
            clock.advance(1h);
            awaitTask(std::move(*first));
        }
        EXPECT_EQ(recorders.started() - startedAtFirst, 1) << "one recorder, never a second";
        awaitTask(coordinator->cancelRecording());
        EXPECT_EQ(state(), State::idle);
    }
}

TEST_F(CoordinatorFixture, ElapsedTimeLeavesPausesOutAndRestartsWithEachRecording)
{
    make();
    startRecording();
    clock.advance(12s);
    EXPECT_EQ(coordinator->status().elapsedSeconds, 12);

    coordinator->pauseRecording();
    clock.advance(60s);
    EXPECT_EQ(coordinator->status().elapsedSeconds, 12) << "paused time is not counted";
    coordinator->resumeRecording();
    EXPECT_EQ(coordinator->status().elapsedSeconds, 12)
        << "the count goes on from where it stopped";
    clock.advance(3s);
    EXPECT_EQ(coordinator->status().elapsedSeconds, 15);
    EXPECT_EQ(recorders.calls().filter(s("pause")).size(), 1);
    EXPECT_TRUE(recorders.calls().contains(s("resume")));

    awaitTask(coordinator->stopRecording());
    clock.advance(5s);
    EXPECT_EQ(coordinator->status().elapsedSeconds, 15)
        << "kept after the recording, not counted on";
    startRecording();
    EXPECT_EQ(coordinator->status().elapsedSeconds, 0) << "the next recording counts from 0";
    clock.advance(2s);
    EXPECT_EQ(coordinator->status().elapsedSeconds, 2) << "one timer, not two";
}

TEST_F(CoordinatorFixture, ElapsedTimeKeepsThePartsOfASecondRecordedBetweenPauses)
{
    make();
    startRecording();
    // Four stretches of 0.6 s: 2.4 s recorded, where a count that starts its second
    // over at each resume would still show 0.
    for (int i = 0; i < 4; ++i) {
        clock.advance(600ms);
        coordinator->pauseRecording();
        clock.advance(5s);
        coordinator->resumeRecording();
    }
    EXPECT_EQ(coordinator->status().elapsedSeconds, 2);
    clock.advance(600ms);
    EXPECT_EQ(coordinator->status().elapsedSeconds, 3) << "the third second ends 0.6 s later";
    awaitTask(coordinator->stopRecording());
}

TEST_F(CoordinatorFixture, RecordingSettingsChangedWhileRunningActOnTheNextStart)
{
    settings.setRecordingDefaultFormat(s("mp4"));
    settings.setRecordingSystemAudioEnabled(true);
    make();
    QSignalSpy changed(coordinator.get(), &RecordingControls::statusChanged);

    // The views show the new format as soon as it is set.
    settings.setRecordingDefaultFormat(s("gif"));
    QTRY_COMPARE(coordinator->status().recordMode, RecordMode::gif);
    EXPECT_GE(changed.count(), 1);
    startRecording();
    EXPECT_EQ(recorders.requests().back().mode, RecordMode::gif);
    // A change while it records waits for the next start.
    settings.setRecordingDefaultFormat(s("mp4"));
    settings.setRecordingSystemAudioEnabled(false);
    QTest::qWait(10);
    EXPECT_EQ(coordinator->status().recordMode, RecordMode::gif);
    awaitTask(coordinator->stopRecording());
    EXPECT_EQ(coordinator->status().recordMode, RecordMode::video);
    EXPECT_FALSE(coordinator->status().capturesSystemAudio);

    startRecording();
    EXPECT_EQ(recorders.requests().back().mode, RecordMode::video);
    EXPECT_FALSE(recorders.requests().back().capturesSystemAudio) << "system audio switched off";
    awaitTask(coordinator->stopRecording());

    // A view's switch holds until the setting changes again.
    coordinator->setRecordMode(RecordMode::gif);
    startRecording();
    EXPECT_EQ(recorders.requests().back().mode, RecordMode::gif);
    awaitTask(coordinator->stopRecording());
    settings.setRecordingDefaultFormat(s("mp4"));
    QTRY_COMPARE(coordinator->status().recordMode, RecordMode::video);
}

TEST_F(CoordinatorFixture, AQuitStopsAndFilesTheRecordingWithoutOpeningIt)
{
    make();
    startRecording();
    coordinator->pauseRecording();
    const QString temporary = outputPath();
    awaitTask(coordinator->finishBeforeQuit());
    EXPECT_EQ(state(), State::idle);
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_TRUE(QFile::exists(history->entries().first().mediaPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(temporary).absolutePath()));
    EXPECT_TRUE(opened.isEmpty()) << "no player is started on the way out";
    // Nothing starts once the quit has begun.
    awaitTask(coordinator->startFullDisplayRecording());
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(recorders.started(), 1);
}

TEST_F(CoordinatorFixture, AQuitDuringTheCountdownStartsNothing)
{
    settings.setRecordingCountdownDuration(3);
    make();
    QCoro::Task<> starting = coordinator->startFullDisplayRecording();
    QTRY_COMPARE(state(), State::countdown);
    awaitTask(coordinator->finishBeforeQuit());
    awaitTask(std::move(starting));
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(recorders.started(), 0);
    EXPECT_FALSE(coordinator->status().errorMessage);
}

TEST_F(CoordinatorFixture, ARunningRecordingHoldsItsFoldersLockUntilItIsFiled)
{
    make();
    startRecording();
    const QString folder = QFileInfo(outputPath()).absolutePath();
    QLockFile other(QDir(folder).filePath(LeftOverRecordings::lockFileName));
    other.setStaleLockTime(0);
    EXPECT_FALSE(other.tryLock(0)) << "a recovery would take the running recording";
    awaitTask(coordinator->stopRecording());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(CoordinatorFixture, TheCoordinatorsEndFilesWhatIsStillRecordingOrStopping)
{
    struct Case
    {
        const char *name;
        bool stopping;
        bool cancel;
    };
    for (const Case c : {Case{"recording", false, false}, Case{"stop under way", true, false},
                         Case{"cancel under way", true, true}}) {
        SCOPED_TRACE(c.name);
        make();
        startRecording();
        const QString temporary = outputPath();
        std::optional<QCoro::Task<>> stopping;
        std::thread release;
        if (c.stopping) {
            recorders.holdStops();
            stopping.emplace(c.cancel ? coordinator->cancelRecording()
                                      : coordinator->stopRecording());
            QTRY_VERIFY(recorders.stopIsWaiting());
            // Released from another thread while the destructor waits for it.
            release = std::thread([this] {
                std::this_thread::sleep_for(200ms);
                recorders.releaseStops();
            });
        }
        const int filedBefore =
            int(QDir(RecordingHistory::currentDirectory(settings)).entryList(QDir::Files).size());
        coordinator.reset();
        if (release.joinable())
            release.join();
        EXPECT_FALSE(QFile::exists(temporary));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(temporary).absolutePath()));
        EXPECT_EQ(QDir(RecordingHistory::currentDirectory(settings)).entryList(QDir::Files).size(),
                  filedBefore + (c.cancel ? 0 : 1))
            << "a cancelled recording is thrown away";
    }
}

TEST_F(CoordinatorFixture, MutesReachOnlyAVideoRecorder)
{
    struct Row
    {
        const char *name;
        RecordMode mode;
        QStringList calls;
    };
    const Row rows[] = {
        {"video", RecordMode::video, {s("micMuted 1"), s("systemAudioMuted 1"), s("micMuted 0")}},
        {"GIF", RecordMode::gif, {}},
    };
    // Without the microphone a recording starts unmuted.
    permissions.microphone = false;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        make();
        coordinator->setRecordMode(row.mode);
        startRecording();
        recorders.clearCalls();
        coordinator->toggleMicMute();
        coordinator->toggleSystemAudioMute();
        coordinator->toggleMicMute();
        EXPECT_FALSE(coordinator->status().isMicMuted);
        EXPECT_TRUE(coordinator->status().isSystemAudioMuted) << "the flags flip in every mode";
        EXPECT_EQ(recorders.calls(), row.calls);
        awaitTask(coordinator->stopRecording());
        EXPECT_FALSE(coordinator->status().isSystemAudioMuted) << "cleared when it ends";
    }
}

// The microphone is captured whenever access is granted; the setting only decides
// whether it starts muted. A GIF records no sound at all.
TEST_F(CoordinatorFixture, MicrophoneIsCapturedWhenGrantedAndStartsMutedWhenSwitchedOff)
{
    struct Row
    {
        const char *name;
        RecordMode mode;
        bool granted;
        bool enabled;
        bool captured;
        bool muted;
    };
    const Row rows[] = {
        {"granted, setting off", RecordMode::video, true, false, true, true},
        {"granted, setting on", RecordMode::video, true, true, true, false},
        {"not granted, setting on", RecordMode::video, false, true, false, false},
        {"GIF", RecordMode::gif, true, false, false, false},
    };
    settings.setRecordingMicDeviceID(s("orv_mic2"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        permissions.microphone = row.granted;
        settings.setRecordingMicEnabled(row.enabled);
        make();
        coordinator->setRecordMode(row.mode);
        startRecording();
        const ScreenRecorderRequest request = recorders.requests().back();
        EXPECT_EQ(request.capturesMicrophone, row.captured);
        if (row.captured) {
            EXPECT_EQ(request.microphone, std::optional<QString>(s("orv_mic2")));
        }
        EXPECT_EQ(coordinator->status().isMicMuted, row.muted);
        if (row.mode == RecordMode::video) {
            EXPECT_TRUE(recorders.calls().contains(QStringLiteral("micMuted %1").arg(row.muted)));
            EXPECT_EQ(coordinator->status().capturesMicrophone, row.captured);
        }
        awaitTask(coordinator->cancelRecording());
    }
}

TEST_F(CoordinatorFixture, ChoosingAMicrophoneStoresItAndSwitchesTheRecorder)
{
    struct Row
    {
        const char *name;
        const char *chosen;
        const char *switchedTo;
    };
    const Row rows[] = {
        {"connected", "orv_mic2", "orv_mic2"},
        {"disconnected", "gone_mic", "(default)"},
        {"the default", "", "(default)"},
    };
    permissions.microphone = true;
    make();
    startRecording();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        recorders.clearCalls();
        coordinator->selectMicrophone(s(row.chosen));
        EXPECT_EQ(settings.recordingMicDeviceID(), s(row.chosen));
        EXPECT_EQ(coordinator->selectedMicrophoneID(), s(row.chosen));
        EXPECT_EQ(recorders.calls(), QStringList{s("switchMicrophone ") + s(row.switchedTo)});
    }
    awaitTask(coordinator->stopRecording());
    recorders.clearCalls();
    coordinator->selectMicrophone(s("orv_mic"));
    EXPECT_EQ(settings.recordingMicDeviceID(), s("orv_mic")) << "stored while idle too";
    EXPECT_TRUE(recorders.calls().isEmpty());
}

TEST_F(CoordinatorFixture, MicrophoneLevelShowsOnlyWhileItsRecordingRuns)
{
    make();
    startRecording();
    recorders.reportLevel(0.5f);
    QTRY_COMPARE(coordinator->status().micLevel, 0.5);
    awaitTask(coordinator->stopRecording());
    EXPECT_EQ(coordinator->status().micLevel, 0.0) << "zeroed with the control bar";
    recorders.reportLevel(0.7f);
    QTest::qWait(20);
    EXPECT_EQ(coordinator->status().micLevel, 0.0) << "a late level of an ended recording";
}

TEST_F(CoordinatorFixture, StopFilesTheRecordingOpensItAndRemovesEverythingAround)
{
    settings.setRecordingShowKeystrokes(true);
    settings.setRecordingHighlightClicks(true);
    make();
    startRecording();
    const QString temporary = outputPath();
    EXPECT_EQ(controlBarsMade, 1);
    EXPECT_EQ(liveWindows(controlBars), 1);
    EXPECT_EQ(overlaysRunning, 2) << "keystrokes and clicks shown";
    coordinator->toggleMicMute();
    StatusTrail trail(*coordinator);

    awaitTask(coordinator->stopRecording());
    EXPECT_EQ(trail.states(), (QList<State>{State::stopping, State::idle}));
    EXPECT_EQ(overlaysRunning, 0);
    EXPECT_EQ(liveWindows(controlBars), 0);
    EXPECT_FALSE(coordinator->status().isMicMuted);
    EXPECT_FALSE(coordinator->status().errorMessage);
    ASSERT_TRUE(coordinator->lastOutputPath());
    const QString filed = *coordinator->lastOutputPath();
    EXPECT_EQ(QFileInfo(filed).absolutePath(), RecordingHistory::currentDirectory(settings));
    EXPECT_TRUE(QFile::exists(filed));
    EXPECT_EQ(opened, QStringList{filed});
    EXPECT_EQ(history->entries().size(), 1);
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(temporary).absolutePath()))
        << "the private folder goes once the file is filed";
}

TEST_F(CoordinatorFixture, AFailingStopKeepsTheTemporaryFileAndSaysWhy)
{
    make();
    startRecording();
    const QString temporary = outputPath();
    recorders.failStopWith(s("Failed to finalize video file."));
    awaitTask(coordinator->stopRecording());
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(coordinator->status().errorMessage, s("Failed to finalize video file."));
    EXPECT_TRUE(QFile::exists(temporary));
    EXPECT_FALSE(coordinator->lastOutputPath());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_EQ(liveWindows(controlBars), 0);
}

TEST_F(CoordinatorFixture, StopWithoutARecorderSaysThereIsNoActiveRecording)
{
    recorders.giveNoRecorder();
    make();
    startRecording();
    awaitTask(coordinator->stopRecording());
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(coordinator->status().errorMessage, s("No active recording."));
    EXPECT_EQ(liveWindows(controlBars), 0);
}

TEST_F(CoordinatorFixture, CancelThrowsTheRecordingAwayAndForgetsTheLastOutput)
{
    make();
    startRecording();
    awaitTask(coordinator->stopRecording());
    ASSERT_TRUE(coordinator->lastOutputPath());
    const QString earlier = *coordinator->lastOutputPath();

    startRecording();
    const QString temporary = outputPath();
    coordinator->pauseRecording();
    awaitTask(coordinator->cancelRecording());
    EXPECT_EQ(state(), State::idle);
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(temporary).absolutePath()));
    EXPECT_FALSE(coordinator->lastOutputPath());
    EXPECT_TRUE(QFile::exists(earlier)) << "earlier recordings are left alone";
    EXPECT_EQ(history->entries().size(), 1) << "nothing filed";
    EXPECT_EQ(opened.size(), 1) << "nothing opened";
    EXPECT_FALSE(coordinator->status().errorMessage);

    startRecording();
    recorders.failStopWith(s("Failed to finalize video file."));
    awaitTask(coordinator->cancelRecording());
    EXPECT_EQ(state(), State::idle);
    EXPECT_FALSE(coordinator->status().errorMessage) << "a cancel reports no failure";
}

// The recorder giving up midway ends the recording as a stop does: what was written is
// filed and the reason shows.
TEST_F(CoordinatorFixture, ARecorderErrorMidwayStopsAndFilesTheRecording)
{
    make();
    startRecording();
    recorders.reportError(s("The display is gone."));
    QTRY_COMPARE(state(), State::idle);
    QTRY_VERIFY(coordinator->lastOutputPath().has_value());
    EXPECT_EQ(coordinator->status().errorMessage, s("The display is gone."));
    EXPECT_EQ(recorders.calls().filter(s("stop")).size(), 1);
    EXPECT_EQ(history->entries().size(), 1);
    EXPECT_EQ(liveWindows(controlBars), 0);

    startRecording();
    recorders.failStopWith(s("Failed to finalize video file."));
    recorders.reportError(s("The sound server is gone."));
    QTRY_COMPARE(state(), State::idle);
    EXPECT_EQ(coordinator->status().errorMessage, s("The sound server is gone."))
        << "the cause, not its consequence";
}

// The user stops just as the disk fills: the failure reaches the coordinator while the
// stop runs, and the message names it whether or not the file could be completed.
TEST_F(CoordinatorFixture, AFailureReportedWhileTheStopRunsNamesTheCause)
{
    const QString diskFull =
        s("The disk is full. The recording was stopped and what was recorded is kept.");
    struct Case
    {
        const char *name;
        bool stopFails;
    };
    for (const Case c :
         {Case{"what was written is kept", false}, Case{"nothing could be kept", true}}) {
        SCOPED_TRACE(c.name);
        make();
        startRecording();
        recorders.holdStops();
        QCoro::Task<> stopping = coordinator->stopRecording();
        QTRY_VERIFY(recorders.stopIsWaiting());
        recorders.reportError(diskFull);
        if (c.stopFails)
            recorders.failStopWith(s("Failed to write the video file."));
        recorders.releaseStops();
        awaitTask(std::move(stopping));
        QTRY_COMPARE(state(), State::idle);
        EXPECT_EQ(coordinator->status().errorMessage, diskFull);
        EXPECT_EQ(coordinator->lastOutputPath().has_value(), !c.stopFails);
    }
}

TEST_F(CoordinatorFixture, StartFailuresShowTheirMessageAndLeaveNothingBehind)
{
    struct Row
    {
        const char *name;
        std::function<void(RecordingCoordinator::Dependencies &)> script;
        std::optional<QString> message;
    };
    const Row rows[] = {
        {"the recorder cannot start",
         [this](RecordingCoordinator::Dependencies &) {
             recorders.failStartWith(s("This screen cannot be recorded."));
         },
         s("This screen cannot be recorded.")},
        {"the target cannot be found",
         [](RecordingCoordinator::Dependencies &d) {
             d.region = [] { return refuseTarget(s("No display available to record.")); };
         },
         s("No display available to record.")},
        {"the user cancelled the pick",
         [](RecordingCoordinator::Dependencies &d) {
             d.region = [] { return giveTarget(std::nullopt); };
         },
         std::nullopt},
        {"no source for this start",
         [](RecordingCoordinator::Dependencies &d) { d.region = nullptr; }, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeRecorders fresh;
        recorders = fresh;
        RecordingCoordinator::Dependencies d = dependencies();
        row.script(d);
        d.makeRecorder = recorders.factory();
        make(std::move(d));
        QSignalSpy changed(coordinator.get(), &RecordingControls::statusChanged);
        awaitTask(coordinator->startRegionRecording());
        EXPECT_EQ(state(), State::idle);
        EXPECT_EQ(coordinator->status().errorMessage, row.message);
        if (!row.message) {
            EXPECT_EQ(changed.count(), 0) << "a cancelled start changes nothing";
        }
        EXPECT_EQ(liveWindows(controlBars), 0);
        EXPECT_EQ(liveWindows(borders), 0) << "no border after a failed start";
        EXPECT_EQ(overlaysRunning, 0);
        for (const ScreenRecorderRequest &request : recorders.requests()) {
            EXPECT_FALSE(QFileInfo::exists(QFileInfo(request.outputPath).absolutePath()))
                << "no empty temporary folder is left";
        }
        coordinator->toggleCameraBubble();
        EXPECT_EQ(camerasMade, 0);
    }
}

TEST_F(CoordinatorFixture, ErrorMessageNotifiesOnlyWhenItChanges)
{
    recorders.failStartWith(s("This screen cannot be recorded."));
    // Without the microphone nothing but the message changes.
    permissions.microphone = false;
    make();
    QSignalSpy changed(coordinator.get(), &RecordingControls::statusChanged);
    awaitTask(coordinator->startFullDisplayRecording());
    ASSERT_EQ(changed.count(), 1);
    awaitTask(coordinator->startFullDisplayRecording());
    EXPECT_EQ(changed.count(), 1) << "the same message again notifies nobody";
    coordinator->clearErrorMessage();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(coordinator->status().errorMessage);
    coordinator->clearErrorMessage();
    EXPECT_EQ(changed.count(), 2);
    awaitTask(coordinator->startFullDisplayRecording());
    EXPECT_EQ(changed.count(), 3) << "once cleared, the same message notifies again";
    coordinator->setRecordMode(coordinator->status().recordMode);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(CoordinatorFixture, ARegionIsFramedOnceItRecordsAndTheBorderIsReplacedNotAdded)
{
    make();
    awaitTask(coordinator->startRegionRecording());
    ASSERT_EQ(state(), State::recording);
    EXPECT_EQ(borderRegions, QList<QRect>{QRect(100, 50, 300, 200)});
    EXPECT_EQ(recorders.requests().back().target.region, QRect(100, 50, 300, 200));
    EXPECT_EQ(recorders.requests().back().frameSize, QSize(300, 200));

    coordinator->showRecordingBorder(QRect(10, 10, 50, 50));
    EXPECT_EQ(liveWindows(borders), 1);
    EXPECT_EQ(borderRegions.back(), QRect(10, 10, 50, 50));
    awaitTask(coordinator->stopRecording());
    EXPECT_EQ(liveWindows(borders), 0);

    startRecording();
    EXPECT_EQ(borders.size(), 2) << "a display recording has no border";
}

TEST_F(CoordinatorFixture, CameraBubbleFollowsTheToggleOnlyDuringAVideoRecording)
{
    settings.setRecordingShowCameraBubble(true);
    make();
    EXPECT_TRUE(coordinator->status().cameraBubbleEnabled) << "mirrors the setting until used";
    coordinator->toggleCameraBubble();
    EXPECT_EQ(camerasMade, 0) << "no recording, no camera";
    EXPECT_TRUE(coordinator->status().cameraBubbleEnabled);

    startRecording();
    EXPECT_EQ(camerasMade, 1) << "the setting shows the bubble at the start";
    EXPECT_TRUE(coordinator->status().cameraAvailableThisRecording);
    EXPECT_EQ(recorders.calls().filter(s("attachCamera")).size(), 1);
    coordinator->toggleCameraBubble();
    EXPECT_FALSE(coordinator->status().cameraBubbleEnabled);
    EXPECT_TRUE(recorders.calls().contains(s("detachCamera")));
    coordinator->toggleCameraBubble();
    EXPECT_EQ(camerasMade, 2);
    EXPECT_TRUE(coordinator->status().cameraBubbleEnabled);
    coordinator->selectCamera(s("cam2"));
    EXPECT_EQ(settings.recordingCameraDeviceID(), s("cam2"));
    awaitTask(coordinator->stopRecording());
    EXPECT_FALSE(coordinator->status().cameraBubbleEnabled) << "hidden at the stop";
    EXPECT_FALSE(coordinator->status().cameraAvailableThisRecording);

    permissions.camera = false;
    startRecording();
    EXPECT_FALSE(coordinator->status().cameraAvailableThisRecording);
    coordinator->toggleCameraBubble();
    EXPECT_EQ(camerasMade, 2) << "no access, no camera";
    EXPECT_EQ(permissions.opened,
              QList<PermissionProbe::Permission>{PermissionProbe::Permission::Camera});
    awaitTask(coordinator->stopRecording());

    permissions.camera = true;
    coordinator->setRecordMode(RecordMode::gif);
    startRecording();
    EXPECT_EQ(camerasMade, 2) << "a GIF never shows the webcam";
    EXPECT_FALSE(coordinator->status().cameraAvailableThisRecording);
    awaitTask(coordinator->stopRecording());
}

TEST_F(CoordinatorFixture, TemporaryRecordingLivesInAPrivateFolderOfItsOwn)
{
    make();
    startRecording();
    const QFileInfo first(outputPath());
    EXPECT_EQ(first.fileName(), s("recording-2026-03-01T09-00-00Z.mp4"));
    const QFileInfo folder(first.absolutePath());
    EXPECT_EQ(QFileInfo(folder.absolutePath()).canonicalFilePath(),
              QFileInfo(QDir::tempPath()).canonicalFilePath());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_NE(folder.fileName(), s("orvelo-recording-XXXXXX"));
    awaitTask(coordinator->cancelRecording());

    coordinator->setRecordMode(RecordMode::gif);
    startRecording();
    const QFileInfo second(outputPath());
    EXPECT_EQ(second.suffix(), s("gif"));
    EXPECT_NE(second.absolutePath(), first.absolutePath()) << "a new folder for each recording";
    awaitTask(coordinator->cancelRecording());
}

TEST_F(CoordinatorFixture, StartHandsTheRecorderTheTargetAndItsStream)
{
    settings.setRecordingFPS(24);
    settings.setRecordingSystemAudioEnabled(true);
    settings.setRecordingMaxResolution(s("720"));
    make();
    startRecording();
    const ScreenRecorderRequest request = recorders.requests().back();
    EXPECT_EQ(request.mode, RecordMode::video);
    EXPECT_EQ(request.frameSize, QSize(1280, 720));
    EXPECT_EQ(request.configuration.framesPerSecond, 24);
    EXPECT_EQ(request.configuration.queueDepth, 6);
    EXPECT_TRUE(request.capturesSystemAudio);
    EXPECT_TRUE(coordinator->status().capturesSystemAudio);
    awaitTask(coordinator->stopRecording());

    coordinator->setRecordMode(RecordMode::gif);
    startRecording();
    EXPECT_FALSE(recorders.requests().back().capturesSystemAudio) << "a GIF has no sound";
    EXPECT_FALSE(recorders.requests().back().capturesMicrophone);
    awaitTask(coordinator->stopRecording());
}

TEST_F(CoordinatorFixture, EachStartRecordsTheTargetOfItsOwnSource)
{
    struct Row
    {
        const char *name;
        QCoro::Task<> (RecordingCoordinator::*start)();
        bool border;
    };
    const Row rows[] = {
        {"display under the pointer", &RecordingCoordinator::startFullDisplayRecording, false},
        {"region", &RecordingCoordinator::startRegionRecording, true},
        {"picked display", &RecordingCoordinator::pickAndRecordScreen, false},
        {"picked window", &RecordingCoordinator::pickAndRecordWindow, false},
        {"picked application", &RecordingCoordinator::pickAndRecordApplication, false},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ++index;
        // Each source gives a target of its own width, so the recorder shows which ran.
        RecordingCoordinator::Dependencies d = dependencies();
        const auto target = [index](bool isRegion) {
            RecordingTarget t;
            t.frameRect = QRect(0, 0, 100 * index, 100);
            t.contentRect = QRect(10, 10, 100 * index, 100);
            t.isRegion = isRegion;
            return t;
        };
        d.displayUnderPointer = scripted(target(false));
        d.region = scripted(target(true));
        d.pickDisplay = scripted(target(false));
        d.pickWindow = scripted(target(false));
        d.pickApplication = scripted(target(false));
        make(std::move(d));
        const qsizetype bordersBefore = borders.size();
        awaitTask((coordinator.get()->*row.start)());
        ASSERT_EQ(state(), State::recording);
        EXPECT_EQ(recorders.requests().back().frameSize, QSize(100 * index, 100));
        EXPECT_EQ(borders.size() - bordersBefore, row.border ? 1 : 0);
        awaitTask(coordinator->stopRecording());
    }
}

// The webcam is stamped where the bubble is, as fractions of the recorded content, and
// follows the bubble when it moves.
TEST_F(CoordinatorFixture, WebcamFollowsTheBubbleInsideTheContent)
{
    QPointer<CameraBubbleWindow> bubble;
    RecordingCoordinator::Dependencies d = dependencies();
    d.makeCameraBubble = [&bubble](CameraCaptureController &controller, const QRect &content) {
        auto window = RecordingCoordinator::standardCameraBubble()(controller, content);
        bubble = window.get();
        return window;
    };
    display.contentRect = QRect(0, 0, 1000, 500);
    d.displayUnderPointer = scripted(display);
    make(std::move(d));
    startRecording();
    recorders.clearCalls();
    coordinator->toggleCameraBubble();
    ASSERT_TRUE(bubble);
    const QRectF placed =
        RecordingCoordinator::normalizedTarget(bubble->geometry(), QRectF(0, 0, 1000, 500));
    EXPECT_EQ(recorders.calls().filter(s("attachCamera")),
              QStringList{s("attachCamera ") + FakeRecorders::rectText(placed)});

    recorders.clearCalls();
    bubble->onMove(QRect(100, 0, 200, 200));
    EXPECT_EQ(recorders.calls(), QStringList{s("setCameraTargetRect 0.1000,0.0000 0.2000x0.4000")});

    coordinator->toggleCameraBubble();
    EXPECT_FALSE(bubble) << "hidden and gone";
    awaitTask(coordinator->stopRecording());
}

// Reports a recorder sends after its coordinator is gone reach nothing.
TEST_F(CoordinatorFixture, LateReportsOfARecordingWhoseCoordinatorIsGoneAreHarmless)
{
    make();
    startRecording();
    const ScreenRecorderRequest request = recorders.requests().back();
    coordinator.reset();
    std::thread([&request] {
        request.onLevel(0.4f);
        request.onError(s("The display is gone."));
    }).join();
    QTest::qWait(20);
    SUCCEED();
}

TEST_F(CoordinatorFixture, CameraChoiceAndFailureLeaveTheRecordingRunning)
{
    QStringList resolved;
    bool cameraConnected = true;
    RecordingCoordinator::Dependencies d = dependencies();
    d.makeCameraController = [&] {
        ++camerasMade;
        return std::make_unique<CameraCaptureController>(
            [] { return std::make_unique<SyntheticCameraSource>(); },
            [&](const QString &savedID) -> std::optional<MediaDevice> {
                resolved.append(savedID);
                if (!cameraConnected)
                    return std::nullopt;
                return MediaDevice{savedID, s("Camera")};
            });
    };
    make(std::move(d));
    startRecording();

    coordinator->selectCamera(s("usb-cam"));
    EXPECT_EQ(settings.recordingCameraDeviceID(), s("usb-cam"));
    EXPECT_EQ(camerasMade, 0) << "with the bubble hidden the choice is only stored";
    coordinator->toggleCameraBubble();
    EXPECT_EQ(resolved, QStringList{s("usb-cam")}) << "the next bubble starts with it";
    coordinator->toggleCameraBubble();

    cameraConnected = false;
    coordinator->toggleCameraBubble();
    EXPECT_EQ(coordinator->status().errorMessage, s("No camera found."));
    EXPECT_FALSE(coordinator->status().cameraBubbleEnabled);
    EXPECT_EQ(state(), State::recording) << "the recording goes on without the webcam";
    EXPECT_EQ(recorders.calls().filter(s("attachCamera")).size(), 1) << "only the first bubble";

    settings.setRecordingShowCameraBubble(true);
    awaitTask(coordinator->stopRecording());
    make();
    EXPECT_TRUE(coordinator->status().cameraBubbleEnabled);
    coordinator->hideCameraBubble();
    EXPECT_FALSE(coordinator->status().cameraBubbleEnabled) << "also with no bubble shown";
}
