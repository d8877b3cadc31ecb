// The end of a screen recording is in the file, in time: a window changing colour while
// the machine is busy, a still last second, the control bar's Stop, and the MP4 read
// back frame by frame against what the screen showed and when.

#include "app/MenuActions.h"
#include "app/RecordingAppFixture.h"
#include "recording/RecordingBarKit.h"
#include "support/BrowserRecorder.h"
#include "support/RecordedMedia.h"
#include "support/Utf8.h"

#include <atomic>
#include <cmath>
#include <thread>

#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// At least 90 apart from one another, so a decoded frame names its step.
const std::vector<QColor> kSteps = {
    {220, 30, 30},   {30, 200, 30},  {30, 30, 220},   {230, 230, 40},
    {220, 40, 220},  {40, 220, 220}, {240, 140, 20},  {120, 40, 160},
    {250, 250, 250}, {20, 20, 20},   {130, 130, 130},
};
constexpr int kStepMs = 500;

// The step whose colour `cell` shows, or -1 when it shows none of them.
int stepShown(QColor cell)
{
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        const QColor &c = kSteps[i];
        if (std::hypot(c.red() - cell.red(), c.green() - cell.green(), c.blue() - cell.blue()) < 40)
            return int(i);
    }
    return -1;
}

// The whole screen in one colour per step; when each step was first painted.
class Steps : public QWidget
{
public:
    explicit Steps(const QElapsedTimer &clock) : m_clock(clock)
    {
        setWindowFlag(Qt::FramelessWindowHint);
    }
    void showStep(int step)
    {
        m_step = step;
        repaint();
    }
    std::vector<double> paintedAt; // seconds on the test's clock, per step

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), kSteps[std::size_t(m_step)]);
        if (paintedAt.size() == std::size_t(m_step))
            paintedAt.push_back(double(m_clock.nsecsElapsed()) / 1e9);
    }

private:
    const QElapsedTimer &m_clock;
    int m_step = 0;
};

// Every processor kept busy, as a user's build or browser does.
class BusyProcessors
{
public:
    BusyProcessors()
    {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyProcessors()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

class RecordingStopTimingTest : public RecordingAppFixture
{
};

} // namespace

TEST_F(RecordingStopTimingTest, TheLastFrameIsTheStopAndEveryFrameShowsTheScreenAtItsTime)
{
    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    QElapsedTimer clock;
    clock.start();
    Steps steps(clock);
    steps.setGeometry(QGuiApplication::primaryScreen()->geometry());
    steps.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&steps));
    launchSignedIn();
    steps.raise();

    delegate->captureServices()->menuActions().services().startFullDisplayRecording();
    ASSERT_TRUE(waitForState(RecordingState::recording));
    RecordingControlsWindow *bar = controlBar();
    ASSERT_NE(bar, nullptr);
    double stoppedAt = 0;
    {
        const BusyProcessors busy;
        // Five seconds of a new colour every half second, then a still second.
        const int last = int(kSteps.size()) - 1;
        const qint64 start = clock.elapsed();
        for (int step = 1; step <= last; ++step) {
            const qint64 due = start + step * kStepMs;
            (void)QTest::qWaitFor([&] { return clock.elapsed() >= due; }, kStepMs * 2);
            steps.showStep(step);
        }
        const qint64 stopDue = clock.elapsed() + 1000;
        (void)QTest::qWaitFor([&] { return clock.elapsed() >= stopDue; }, 2000);
        stoppedAt = double(clock.nsecsElapsed()) / 1e9;
        QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForState(RecordingState::idle, 30000));
    }
    ASSERT_EQ(recording().status().errorMessage, std::nullopt);
    ASSERT_TRUE(player.waitForURL(1, 30000));
    const QString path = player.files().last();

    const std::vector<DecodedFrame> frames = decodedFrames(path, QSize(4, 4));
    // A starved encoder drops frames (counted in the log); what it keeps must be in time.
    ASSERT_GE(frames.size(), 12u);
    // When each step first shows in the file, and whether every frame shows a step.
    std::vector<double> firstShown(kSteps.size(), -1);
    int previous = 0;
    for (const DecodedFrame &frame : frames) {
        const int step = stepShown(frame.cells.pixelColor(1, 1));
        ASSERT_GE(step, 0) << "the frame at " << frame.seconds
                           << " s shows none of the window's colours";
        ASSERT_GE(step, previous) << "the frame at " << frame.seconds << " s goes back in time";
        if (firstShown[std::size_t(step)] < 0)
            firstShown[std::size_t(step)] = frame.seconds;
        previous = step;
    }
    // The file's clock against the screen's: a step shows in the first frame captured
    // after its paint, so the offset is the largest (paint − shown) over the steps.
    double offset = -1e9;
    for (std::size_t step = 1; step < kSteps.size(); ++step) {
        ASSERT_GE(firstShown[step], 0) << "step " << step << " is not in the file";
        offset = std::max(offset, steps.paintedAt[step] - firstShown[step]);
    }
    // No frame shows a step long after the next one was on the screen: frames dropped
    // leave gaps, but what is kept shows the screen at its time.
    for (const DecodedFrame &frame : frames) {
        const std::size_t step = std::size_t(stepShown(frame.cells.pixelColor(1, 1)));
        if (step + 1 < kSteps.size()) {
            EXPECT_LT(frame.seconds + offset - steps.paintedAt[step + 1], 0.2)
                << "the frame at " << frame.seconds << " s shows the screen of before";
        }
    }
    const double end = frames.back().seconds + 1.0 / 30;
    EXPECT_NEAR(end, stoppedAt - offset, 0.2) << "the last frame is not the stop";
}
