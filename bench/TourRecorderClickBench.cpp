// One click of an SOP recording from the X server to the step handed to the callback
// (pointer and window look-up, capture of the active display, the JPEG ladder, Base64),
// against the bare CaptureEngine::captureActiveDisplay it builds on. The click is a
// real one, sent through XTEST and heard as a raw input event, on the bare desktop,
// which shows a busy picture (a black screen encodes far faster than a desktop does).
// Run it on a display of the size to measure with no window on it, e.g. inside
// scripts/test-session:
//   Xvfb :9 -screen 0 1920x1080x24 & DISPLAY=:9 bench_tour_recorder_click

#include "SyntheticScreenshot.h"
#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "platform/InputEventSource.h"
#include "platform/ScreenCapture.h"
#include "tourrecording/TourRecorderCoordinator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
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

// The bare desktop showing a busy picture, and a mouse that clicks on it in the middle.
class BusyDesktop
{
public:
    BusyDesktop() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        const QImage picture = QImage::fromData(syntheticScreenshotPNG(3, QColor(232, 234, 238),
                                                                       QRect(1100, 500, 700, 450)))
                                   .scaled(screen->width_in_pixels, screen->height_in_pixels)
                                   .convertToFormat(QImage::Format_RGB32);
        // The root's background: the server itself paints it, and it stays while this
        // connection lives.
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, screen->root_depth, pixmap, m_root,
                          uint16_t(picture.width()), uint16_t(picture.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
        const int maxBytes = int(xcb_get_maximum_request_length(m_connection)) * 4 - 64;
        const int rowsPerRequest = std::max(1, maxBytes / int(picture.bytesPerLine()));
        for (int y = 0; y < picture.height(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, picture.height() - y);
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                          uint16_t(picture.width()), uint16_t(rows), 0, int16_t(y), 0,
                          screen->root_depth, uint32_t(rows * picture.bytesPerLine()),
                          picture.constScanLine(y));
        }
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(m_connection, 0, m_root, 0, 0, 0, 0);
        xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0,
                         int16_t(screen->width_in_pixels / 2),
                         int16_t(screen->height_in_pixels / 2));
        xcb_free_gc(m_connection, gc);
        // A round trip: the picture is on the screen when the benchmark starts.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~BusyDesktop() { xcb_disconnect(m_connection); }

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
    BusyDesktop desktop;
    for (auto _ : state) {
        const int before = steps;
        desktop.click();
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
    BusyDesktop desktop;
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
