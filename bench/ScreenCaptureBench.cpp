// Screen grabs through the X11 screen service against a bare MIT-SHM grab into a
// segment made once (the reference, measured in the same run): the whole display, a
// region of it, and a region capture as it follows a selection (displays listed, then
// the region captured through CaptureEngine) with 15 ordinary windows open. The
// "ratio" counter is service time over reference time. Plain GetImage and
// QScreen::grabWindow are listed for comparison. Run it on a display of the size to
// measure, e.g. `ORVELO_TEST_SCREEN=3840x2160x24 scripts/test-session
// build/ci/bench/bench_screen_capture`.

#include "capture/CaptureEngine.h"
#include "platform/ScreenCapture.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

std::shared_ptr<ScreenCapture> &shmCapture()
{
    static std::shared_ptr<ScreenCapture> capture = makeX11ScreenCapture();
    return capture;
}

std::shared_ptr<ScreenCapture> &plainCapture()
{
    static std::shared_ptr<ScreenCapture> capture = [] {
        qputenv("ORVELO_X11_NO_SHM", "1");
        auto made = makeX11ScreenCapture();
        qunsetenv("ORVELO_X11_NO_SHM");
        return made;
    }();
    return capture;
}

// The least a screen grab can cost: one ShmGetImage into a segment attached once,
// nothing converted or copied.
class BareShmGrab
{
public:
    BareShmGrab()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            throw std::runtime_error("no X display");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~BareShmGrab()
    {
        if (m_address) {
            xcb_shm_detach(m_connection, m_segment);
            shmdt(m_address);
        }
        xcb_disconnect(m_connection);
    }

    void grab(const QRect &rect)
    {
        const size_t bytes = size_t(rect.width()) * rect.height() * 4;
        if (bytes > m_size)
            attach(bytes);
        free(xcb_shm_get_image_reply(
            m_connection,
            xcb_shm_get_image(m_connection, m_root, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                              uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
            nullptr));
        benchmark::DoNotOptimize(*static_cast<volatile const char *>(m_address));
    }

private:
    void attach(size_t bytes)
    {
        if (m_address) {
            xcb_shm_detach(m_connection, m_segment);
            shmdt(m_address);
        }
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        m_address = shmat(id, nullptr, 0);
        m_segment = xcb_generate_id(m_connection);
        free(xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, m_segment, uint32_t(id), 0)));
        shmctl(id, IPC_RMID, nullptr);
        m_size = bytes;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_shm_seg_t m_segment = 0;
    void *m_address = nullptr;
    size_t m_size = 0;
};

BareShmGrab &reference()
{
    static BareShmGrab grab;
    return grab;
}

// Mean milliseconds of `work` over `rounds` runs, after one to warm up.
double meanMs(int rounds, const std::function<void()> &work)
{
    work();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

// Times the loop itself and sets the reference's time and the ratio beside it.
void compareWithReference(benchmark::State &state, const std::function<void()> &service, const QRect &rect)
{
    qint64 serviceNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        service();
        serviceNs += timer.nsecsElapsed();
    }
    const double serviceMs = double(serviceNs) / 1e6 / double(state.iterations());
    const double referenceMs = meanMs(200, [&] { reference().grab(rect); });
    state.counters["service_ms"] = serviceMs;
    state.counters["reference_ms"] = referenceMs;
    state.counters["ratio"] = serviceMs / referenceMs;
    state.SetLabel(QStringLiteral("%1x%2 at %3,%4")
                       .arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()).toStdString());
}

ScreenDisplay primaryDisplay(ScreenCapture &capture)
{
    return capture.shareableContent(false, true).displays.first();
}

// A region a user might drag: about a third of the display each way, off its corner.
QRectF dragged(const ScreenDisplay &display)
{
    return QRectF(display.width() / 5.0, display.height() / 6.0, display.width() / 3.0,
                  display.height() / 3.0);
}

void BM_FullGrab(benchmark::State &state)
{
    ScreenCapture &capture = *shmCapture();
    const ScreenDisplay display = primaryDisplay(capture);
    compareWithReference(state, [&] {
        QImage image = capture.captureDisplay(display, false);
        benchmark::DoNotOptimize(image.constBits());
    }, display.frame);
}

void BM_RegionGrab(benchmark::State &state)
{
    ScreenCapture &capture = *shmCapture();
    const ScreenDisplay display = primaryDisplay(capture);
    const QRectF region = dragged(display);
    const QRect rect = CaptureEngine::regionCropRect(region, QRectF(display.frame), display.frame.size()).value();
    compareWithReference(state, [&] {
        QImage image = capture.captureDisplayPart(display, [&](QSize) { return std::optional(rect); }, false);
        benchmark::DoNotOptimize(image.constBits());
    }, rect.translated(display.frame.topLeft()));
}

// Ordinary managed windows, each with a title, a class and a process, as the window
// walk reads them.
class OpenWindows
{
public:
    explicit OpenWindows(int count)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const auto atom = [&](const char *name) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return a;
        };
        const xcb_atom_t netWmName = atom("_NET_WM_NAME");
        const xcb_atom_t netWmPid = atom("_NET_WM_PID");
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = xcb_generate_id(m_connection);
            const uint32_t values[] = {screen->white_pixel};
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(40 + 30 * i),
                              int16_t(40 + 20 * i), 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL, values);
            const QByteArray title = "Bench window " + QByteArray::number(i);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, netWmName, utf8, 8,
                                uint32_t(title.size()), title.constData());
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                uint32_t(title.size()), title.constData());
            static const char wmClass[] = "bench\0OrveloBench\0";
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                sizeof(wmClass) - 1, wmClass);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, netWmPid, XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
            xcb_map_window(m_connection, window);
            m_windows.push_back(window);
        }
        xcb_flush(m_connection);
    }
    ~OpenWindows()
    {
        for (xcb_window_t window : m_windows)
            xcb_destroy_window(m_connection, window);
        xcb_disconnect(m_connection);
    }
    size_t count() const { return m_windows.size(); }

private:
    xcb_connection_t *m_connection = nullptr;
    std::vector<xcb_window_t> m_windows;
};

template<typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await task;
        loop.quit();
    };
    auto running = runner();
    if (!result)
        loop.exec();
    return std::move(*result);
}

// What follows a region selection: the displays listed to place the region, then the
// region captured through the engine, with 15 ordinary windows on the desktop.
void BM_RegionAfterSelection(benchmark::State &state)
{
    OpenWindows windows(15);
    // Let the window manager frame and map them before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::size_t listed = shmCapture()->shareableContent(true, true).windows.size();

    CaptureEngine engine(shmCapture());
    const ScreenDisplay display = primaryDisplay(*shmCapture());
    const QRectF region = dragged(display);
    const QRect rect = CaptureEngine::regionCropRect(region, QRectF(display.frame), display.frame.size()).value();
    compareWithReference(state, [&] {
        const QList<ScreenDisplay> displays = await(engine.listDisplays());
        QImage image = await(engine.captureRegion(region, displays.first()));
        benchmark::DoNotOptimize(image.constBits());
    }, rect.translated(display.frame.topLeft()));
    state.counters["windows"] = double(listed);
}

// The window walk the picker, window and application captures and the selector's snap
// frames read, with 15 ordinary windows on the desktop.
void BM_WindowList(benchmark::State &state)
{
    OpenWindows windows(15);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ScreenCapture &capture = *shmCapture();
    std::size_t listed = 0;
    for (auto _ : state)
        listed = std::size_t(capture.shareableContent(false, true).windows.size());
    state.counters["windows"] = double(listed);
}

void captureWith(benchmark::State &state, ScreenCapture &capture)
{
    const ScreenDisplay display = primaryDisplay(capture);
    for (auto _ : state) {
        QImage image = capture.captureDisplay(display, false);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(display.width()).arg(display.height()).toStdString());
}

void BM_X11GetImage(benchmark::State &state)
{
    captureWith(state, *plainCapture());
}

void BM_QScreenGrabWindow(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        QPixmap pixmap = screen->grabWindow(0);
        QImage image = pixmap.toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height()).toStdString());
}

BENCHMARK(BM_FullGrab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionGrab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionAfterSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11GetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QScreenGrabWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
