// The screenshot road as a hotkey takes it: the coordinator's full-screen capture over
// the X11 screen service, the capture history, the clipboard and the post-capture
// panel, against a resident MIT-SHM grab of the same screen written to a file as PNG by
// QImage::save, interleaved in one run. Reported: the time to the ".orvcap" on disk, to
// the clipboard's image, the reference's time and the ratios (minimum and median), and
// the longest the GUI thread went without serving its event loop during a capture.
// BM_HotkeyCaptureWithPaste does the same with a clipboard manager beside it: another
// X connection, on a thread of its own, that asks for "image/png" as soon as the
// clipboard changes hands and reads the answer to its end (increments included).
//
// The screen shows a busy picture (a flat screen encodes far faster than a desktop).
// Run inside the test session at the size to measure, e.g.
//   ORVELO_TEST_SCREEN=3840x2160x24 scripts/test-session build/ci/bench/bench_capture_path

#include "BenchSupport.h"
#include "Statistics.h"
#include "SyntheticScreenshot.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/PostCapturePanel.h"
#include "foundation/Clock.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/ScreenCapture.h"
#include "platform/X11SharedMemory.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/shm.h>
#include <thread>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

class Granted final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return true; }
};

// A grab as a program that keeps its shared segment does it: one GetImage of the root
// window into the segment, no copy.
class ResidentShmGrab
{
public:
    ResidentShmGrab()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::size_t bytes =
            std::size_t(m_screen->width_in_pixels) * m_screen->height_in_pixels * 4;
        m_segment = attachX11SharedSegment(m_connection, bytes);
        if (!m_segment)
            std::abort();
    }
    ~ResidentShmGrab()
    {
        xcb_shm_detach(m_connection, m_segment->segment);
        shmdt(m_segment->address);
        xcb_disconnect(m_connection);
    }

    QImage grab()
    {
        const int w = m_screen->width_in_pixels;
        const int h = m_screen->height_in_pixels;
        auto *reply = xcb_shm_get_image_reply(
            m_connection,
            xcb_shm_get_image(m_connection, m_screen->root, 0, 0, uint16_t(w), uint16_t(h), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->segment, 0),
            nullptr);
        std::free(reply);
        return QImage(static_cast<const uchar *>(m_segment->address), w, h, w * 4,
                      QImage::Format_RGB32);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    std::optional<X11SharedSegment> m_segment;
};

// A clipboard manager: on every change of the clipboard's owner it converts the
// clipboard to "image/png" and reads the property, following INCR transfers.
class PasteRequestor
{
public:
    PasteRequestor()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        m_clipboard = atom("CLIPBOARD");
        m_png = atom("image/png");
        m_incr = atom("INCR");
        m_property = atom("ORVELO_BENCH_PASTE");
        const xcb_query_extension_reply_t *xfixes =
            xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        m_xfixesEvent = xfixes->first_event;
        free(xcb_xfixes_query_version_reply(m_connection,
                                            xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
        xcb_xfixes_select_selection_input(m_connection, m_window, m_clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }
    ~PasteRequestor()
    {
        m_stop = true;
        // Wakes the thread up: an event sent to a window without a mask goes to the
        // connection that made it.
        xcb_client_message_event_t wake{};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = m_window;
        wake.type = m_property;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&wake));
        xcb_flush(m_connection);
        m_thread.join();
        xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }

    // Bytes of the last answer, 0 while none has come since reset().
    qint64 answered() const { return m_answered; }
    // When the last answer was read to its end.
    std::chrono::steady_clock::time_point answeredAt() const
    {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(m_answeredAt.load()));
    }
    void reset() { m_answered = 0; }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply->atom;
        free(reply);
        return found;
    }

    // The property's value (deleted as it is read), with its type.
    QByteArray take(xcb_atom_t *type)
    {
        auto *reply =
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 1, m_window, m_property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, ~0u / 4),
                                   nullptr);
        QByteArray value;
        if (reply) {
            *type = reply->type;
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            free(reply);
        }
        xcb_flush(m_connection);
        return value;
    }

    void answer(qint64 bytes)
    {
        m_answeredAt = std::chrono::steady_clock::now().time_since_epoch().count();
        m_answered = bytes;
    }

    void run()
    {
        bool incr = false;
        qint64 received = 0;
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const int kind = event->response_type & 0x7f;
            if (kind == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
                if (notify->owner != XCB_NONE) {
                    xcb_convert_selection(m_connection, m_window, m_clipboard, m_png, m_property,
                                          notify->timestamp);
                    xcb_flush(m_connection);
                }
            } else if (kind == XCB_SELECTION_NOTIFY) {
                auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
                if (notify->property != XCB_NONE) {
                    xcb_atom_t type = XCB_NONE;
                    const QByteArray value = take(&type);
                    incr = type == m_incr;
                    received = 0;
                    if (!incr)
                        answer(value.size());
                }
            } else if (kind == XCB_PROPERTY_NOTIFY && incr) {
                auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->atom == m_property && notify->state == XCB_PROPERTY_NEW_VALUE) {
                    xcb_atom_t type = XCB_NONE;
                    const QByteArray piece = take(&type);
                    received += piece.size();
                    if (piece.isEmpty()) {
                        incr = false;
                        answer(received);
                    }
                }
            }
            free(event);
            if (m_stop)
                break;
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_png = 0, m_incr = 0, m_property = 0;
    int m_xfixesEvent = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_answered = 0;
    std::atomic<std::chrono::steady_clock::rep> m_answeredAt = 0;
    std::thread m_thread;
};

// A window over the whole screen showing a desktop-like picture.
class BusyScreen final : public QWidget
{
public:
    BusyScreen() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        const QRect area = QGuiApplication::primaryScreen()->geometry();
        const QImage tile = QImage::fromData(
            syntheticScreenshotPNG(3, QColor(60, 90, 140), QRect(900, 300, 700, 500)), "PNG");
        m_picture = QImage(area.size(), QImage::Format_RGB32);
        QPainter painter(&m_picture);
        for (int y = 0; y < area.height(); y += tile.height())
            for (int x = 0; x < area.width(); x += tile.width())
                painter.drawImage(x, y, tile);
        painter.end();
        setGeometry(area);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

struct Road
{
    BenchHome home;
    Granted permissions;
    SystemClock clock;
    std::shared_ptr<ScreenCapture> screen = makeX11ScreenCapture();
    CaptureEngine engine{screen};
    CaptureHistory history{*home.settings, home.center, nullptr, false};
    CaptureCoordinator coordinator{CaptureCoordinator::Services{*home.settings, engine, history,
                                                                clock, permissions, home.center,
                                                                nullptr, nullptr, nullptr}};
    CaptureHUDWindow panel{clock, CaptureHUDActions{}};

    Road()
    {
        CaptureSurfaces surfaces;
        surfaces.presentPanel = [this](const CaptureResult &result) { panel.present(result); };
        surfaces.hideTransientUI = [this] { panel.close(); };
        coordinator.setSurfaces(surfaces);
        if (qEnvironmentVariableIsSet("ORVELO_BENCH_NO_FLASH"))
            home.defaults->set(SettingsKeys::captureFlashEnabled, false);
    }
};

// The busy picture comes from a process of its own, as other programs' windows do: a
// window of the capturing process on screen makes it wait for its repaint first.
QProcess &busyScreenProcess()
{
    static QProcess process;
    if (process.state() == QProcess::NotRunning) {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--busy-screen")});
        process.waitForReadyRead(10000);
    }
    return process;
}

void hotkeyCapture(benchmark::State &state, bool paste)
{
    busyScreenProcess();
    std::optional<PasteRequestor> manager;
    if (paste)
        manager.emplace();
    static Road road;
    static ResidentShmGrab reference;
    // The picture is on screen before the first grab.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const QString folder = road.history.currentDirectory();
    const QString referenceFile = road.home.home.path() + QStringLiteral("/reference.png");

    std::vector<double> toFile, toClipboard, referenceMs, pasteMs;
    qint64 longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        reference.grab().save(referenceFile, "png");
        referenceMs.push_back(took.nsecsElapsed() / 1e6);

        const qsizetype before = QDir(folder).entryList(QDir::Files).size();
        double fileAt = 0;
        double clipboardSetAt = 0;
        const QMetaObject::Connection offered =
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
                if (clipboardSetAt == 0)
                    clipboardSetAt = took.nsecsElapsed() / 1e6;
            });
        QElapsedTimer sinceBeat;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 gap = sinceBeat.restart();
            if (qEnvironmentVariableIsSet("ORVELO_BENCH_STALLS") &&
                gap > qEnvironmentVariableIntValue("ORVELO_BENCH_STALLS"))
                fprintf(stderr, "stall %lld ms ending at %.1f ms\n", gap,
                        took.nsecsElapsed() / 1e6);
            longestStall = std::max(longestStall, gap);
            if (fileAt == 0 && QDir(folder).entryList(QDir::Files).size() > before)
                fileAt = took.nsecsElapsed() / 1e6;
        });
        if (manager)
            manager->reset();
        took.restart();
        const auto pressed = std::chrono::steady_clock::now();
        sinceBeat.start();
        beat.start();
        waitForTask(road.coordinator.captureFullScreen(0.0));
        // The answer to the paste comes while the GUI thread keeps serving.
        while (manager && manager->answered() == 0 && took.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (manager && manager->answered() > 0)
            pasteMs.push_back(
                std::chrono::duration<double, std::milli>(manager->answeredAt() - pressed).count());
        beat.stop();
        QObject::disconnect(offered);
        toFile.push_back(fileAt);
        // The document holds the clipboard's bytes: once both are there a paste is
        // answered without waiting for the encoder.
        toClipboard.push_back(std::max(fileAt, clipboardSetAt));
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        if (clipboardSetAt == 0 || !clip || clip->data(QStringLiteral("image/png")).isEmpty())
            state.SkipWithError("the clipboard holds no image");
        if (manager && manager->answered() != clip->data(QStringLiteral("image/png")).size())
            state.SkipWithError("the clipboard manager's paste was not answered with the image");
        road.panel.close();
    }
    busyScreenProcess().kill();
    busyScreenProcess().waitForFinished();
    const double ref = median(referenceMs);
    state.counters["file_ms"] = median(toFile);
    state.counters["clipboard_ms"] = median(toClipboard);
    state.counters["reference_ms"] = ref;
    state.counters["file_ratio_median"] = median(toFile) / ref;
    state.counters["file_ratio_min"] = *std::min_element(toFile.begin(), toFile.end()) /
                                       *std::min_element(referenceMs.begin(), referenceMs.end());
    state.counters["longest_stall_ms"] = double(longestStall);
    if (manager)
        state.counters["paste_answered_ms"] =
            median(pasteMs); // from the hotkey to the manager's last byte
    const QSize size = QGuiApplication::primaryScreen()->size();
    state.SetLabel(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
}
void BM_HotkeyCapture(benchmark::State &state)
{
    hotkeyCapture(state, false);
}
BENCHMARK(BM_HotkeyCapture)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_HotkeyCaptureWithPaste(benchmark::State &state)
{
    hotkeyCapture(state, true);
}
BENCHMARK(BM_HotkeyCaptureWithPaste)->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--busy-screen") == 0) {
        QApplication app(argc, argv);
        BusyScreen busy;
        QTimer::singleShot(200, [] {
            fprintf(stdout, "shown\n");
            fflush(stdout);
        });
        return app.exec();
    }
    return runWidgetBenchmarks(argc, argv, [] { return QStringLiteral("capture road"); });
}
