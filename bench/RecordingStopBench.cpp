// What the user waits for after pressing Stop on a 10 s 1080p MP4: the recorder draining
// and finishing the file, filing it in "Recordings" with its thumbnail, until the player
// is asked to open it. Beside it, in the same run, moving the same finished file within
// its folder, the least any filing costs. The recording is real: the X11 frame stream of
// the display, system audio and the microphone from PulseAudio, while a window scrolls
// desktop-like rows at 30 fps. Run it on a 1920 × 1080 display with a sound server, e.g.
// `ORVELO_TEST_SCREEN=1920x1080x24 scripts/test-session build/ci/bench/bench_recording_stop`.

#include "BenchSupport.h"
#include "foundation/Clock.h"
#include "platform/PermissionProbe.h"
#include "platform/PulseAudioCapture.h"
#include "platform/ScreenCapture.h"
#include "screenrecording/RecordingCoordinator.h"

#include <QDir>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

constexpr auto kRecorded = std::chrono::seconds(10);

class GrantAll final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return false; }
};

// Rows of "text" that scroll by six pixels a frame, so that each frame differs from the
// last as a scrolling page does.
class ScrollingPage final : public QWidget
{
public:
    ScrollingPage()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        m_timer.setInterval(33);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_scroll += 6;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(246, 246, 248));
        painter.fillRect(0, 0, width(), 48, QColor(40, 44, 52));
        painter.fillRect(0, 48, 280, height() - 48, QColor(220, 226, 236));
        for (int row = 0; row < height() / 16 + 1; ++row) {
            const int y = 70 + row * 16 - m_scroll % 16;
            painter.fillRect(300, y, 200 + (row * 977 + m_scroll / 16 * 131) % 1300, 8,
                             QColor::fromHsv((row * 53) % 360, 40, 90));
        }
    }

private:
    QTimer m_timer;
    int m_scroll = 0;
};

struct Fixture
{
    BenchHome home;
    SystemClock clock;
    GrantAll permissions;
    std::shared_ptr<ScreenCapture> screen = makeX11ScreenCapture();
    std::optional<QString> opened;
    std::unique_ptr<RecordingCoordinator> coordinator;

    Fixture()
    {
        SettingsStore &settings = *home.settings;
        settings.setRecordingCountdownDuration(0);
        settings.setRecordingDefaultFormat(QStringLiteral("mp4"));
        settings.setRecordingFPS(30);
        settings.setRecordingMaxResolution(QStringLiteral("1080"));
        settings.setRecordingMicEnabled(true);
        settings.setRecordingSystemAudioEnabled(true);
        settings.setRecordingShowCameraBubble(false);

        RecordingCoordinator::Dependencies deps(settings, clock, home.center);
        deps.permissions = &permissions;
        deps.screenScale = [] { return 1.0; };
        deps.makeRecorder = makeScreenRecorderFactory(
            screen, std::shared_ptr<AudioCapture>(makePulseAudioCapture()), clock);
        deps.openFile = [this](const QString &path) { opened = path; };
        std::shared_ptr<ScreenCapture> capture = screen;
        deps.displayUnderPointer = [capture]() -> QCoro::Task<std::optional<RecordingTarget>> {
            RecordingTarget target;
            target.stream.kind = FrameStreamTarget::Kind::Display;
            target.stream.display = capture->shareableContent(false, true).displays.first();
            target.frameRect = target.stream.display.frame;
            co_return target;
        };
        coordinator = std::make_unique<RecordingCoordinator>(std::move(deps));
    }

    // Records for kRecorded and answers the seconds from the Stop press to the open.
    std::optional<double> recordAndStop(benchmark::State &state)
    {
        opened.reset();
        runDetached(coordinator->startFullDisplayRecording());
        spinUntil([this] {
            const RecordingState now = coordinator->status().state;
            return now == RecordingState::recording || coordinator->status().errorMessage;
        });
        if (coordinator->status().errorMessage) {
            state.SkipWithError(qPrintable(*coordinator->status().errorMessage));
            return std::nullopt;
        }
        QElapsedTimer recording;
        recording.start();
        spinUntil([&] { return recording.elapsed() >= qint64(kRecorded.count()) * 1000; });

        const auto pressed = std::chrono::steady_clock::now();
        runDetached(coordinator->stopRecording());
        spinUntil([this] { return opened || coordinator->status().errorMessage; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        if (!opened) {
            state.SkipWithError(qPrintable(*coordinator->status().errorMessage));
            return std::nullopt;
        }
        return seconds;
    }
};

Fixture *fixture = nullptr;

void BM_StopToOpened10sMp4(benchmark::State &state)
{
    double megabytes = 0;
    for (auto _ : state) {
        const std::optional<double> seconds = fixture->recordAndStop(state);
        if (!seconds)
            break;
        state.SetIterationTime(*seconds);
        megabytes = double(QFileInfo(*fixture->opened).size()) / (1024.0 * 1024.0);
    }
    state.counters["file_MiB"] = megabytes;
}

// Renaming the last finished recording within its folder and back; one iteration is one
// rename.
void BM_MoveSameFileInFolder(benchmark::State &state)
{
    if (!fixture->opened && !fixture->recordAndStop(state))
        return;
    QString from = *fixture->opened;
    QString to = QFileInfo(from).dir().filePath(QStringLiteral("moved.mp4"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool moved = QFile::rename(from, to);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!moved) {
            state.SkipWithError("the file could not be moved");
            break;
        }
        std::swap(from, to);
    }
    if (from != *fixture->opened)
        QFile::rename(from, *fixture->opened);
}

} // namespace

BENCHMARK(BM_StopToOpened10sMp4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_MoveSameFileInFolder)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_recording_stop records the screen: it needs DISPLAY.\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ScrollingPage page;
    page.showFullScreen();
    Fixture made;
    fixture = &made;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
    benchmark::Shutdown();
    return 0;
}
