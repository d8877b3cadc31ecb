// One click of an SOP recording from the X server to the step handed to the callback
// (pointer and window look-up, capture of the active display, the JPEG ladder, Base64),
// against the bare CaptureEngine::captureActiveDisplay it builds on. The click is a
// real one, sent through XTEST and heard as a raw input event. Run it on a display of
// the size to measure, showing a busy picture (a black screen encodes far faster than
// a desktop does), with the pointer over the bare desktop, e.g. inside
// scripts/test-session:
//   Xvfb :9 -screen 0 1920x1080x24 & export DISPLAY=:9
//   convert -size 1920x1080 plasma:fractal busy.png && display -window root busy.png &
//   bench_tour_recorder_click

#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "platform/InputEventSource.h"
#include "platform/ScreenCapture.h"
#include "tourrecording/TourRecorderCoordinator.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace {

// Runs the event loop until `done` holds; false after ten seconds.
template <typename Done> bool spinUntil(const Done &done)
{
    const QDeadlineTimer deadline(10000);
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class FakeMouse
{
public:
    FakeMouse() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~FakeMouse() { xcb_disconnect(m_connection); }

    void click()
    {
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

void BM_ClickToStep(benchmark::State &state)
{
    SystemClock clock;
    std::unique_ptr<InputEventSource> input = makeX11InputEventSource();
    TourRecorderCoordinator recorder({input.get(), &clock, {}, {}, nullptr});
    int steps = 0;
    qsizetype screenshotChars = 0;
    recorder.startSession(QStringLiteral("bench"), std::nullopt, [&](const NativeTourStep &step) {
        ++steps;
        screenshotChars = step.screenshot.size();
    });
    FakeMouse mouse;
    for (auto _ : state) {
        const int before = steps;
        mouse.click();
        if (!spinUntil([&] { return steps > before; })) {
            state.SkipWithError("no step came");
            break;
        }
    }
    recorder.stopSession();
    state.counters["base64_kB"] = double(screenshotChars) / 1024;
}

QCoro::Task<> captureOnce(CaptureEngine *engine, QImage *image, bool *done)
{
    auto shot = co_await engine->captureActiveDisplay(std::nullopt);
    *image = shot.first;
    *done = true;
}

void BM_CaptureActiveDisplay(benchmark::State &state)
{
    CaptureEngine engine(makeX11ScreenCapture());
    QImage image;
    for (auto _ : state) {
        bool done = false;
        captureOnce(&engine, &image, &done);
        if (!spinUntil([&] { return done; })) {
            state.SkipWithError("the capture did not finish");
            break;
        }
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()).toStdString());
}

BENCHMARK(BM_ClickToStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureActiveDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
