// The screenshot road as a hotkey takes it: the coordinator's full-screen capture over
// the X11 screen service, the capture history, the clipboard and the post-capture
// panel, against a resident MIT-SHM grab of the same screen written to a file as PNG by
// QImage::save, interleaved in one run. Reported: the time to the ".orvcap" on disk, to
// the clipboard's image, the reference's time and the ratios (minimum and median), and
// the longest the GUI thread went without serving its event loop during a capture.
//
// The screen shows a busy picture (a flat screen encodes far faster than a desktop).
// Run inside the test session at the size to measure, e.g.
//   ORVELO_TEST_SCREEN=3840x2160x24 scripts/test-session build/ci/bench/bench_capture_path

#include "BenchSupport.h"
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

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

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
        const std::size_t bytes = std::size_t(m_screen->width_in_pixels) * m_screen->height_in_pixels * 4;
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
        return QImage(static_cast<const uchar *>(m_segment->address), w, h, w * 4, QImage::Format_RGB32);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    std::optional<X11SharedSegment> m_segment;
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Road
{
    BenchHome home;
    Granted permissions;
    SystemClock clock;
    std::shared_ptr<ScreenCapture> screen = makeX11ScreenCapture();
    CaptureEngine engine{screen};
    CaptureHistory history{*home.settings, home.center, nullptr, false};
    CaptureCoordinator coordinator{CaptureCoordinator::Services{*home.settings, engine, history, clock, permissions,
                                                                home.center, nullptr, nullptr, nullptr}};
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

void BM_HotkeyCapture(benchmark::State &state)
{
    busyScreenProcess();
    static Road road;
    static ResidentShmGrab reference;
    // The picture is on screen before the first grab.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const QString folder = road.history.currentDirectory();
    const QString referenceFile = road.home.home.path() + QStringLiteral("/reference.png");

    std::vector<double> toFile, toClipboard, referenceMs;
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
            if (qEnvironmentVariableIsSet("ORVELO_BENCH_STALLS") && gap > qEnvironmentVariableIntValue("ORVELO_BENCH_STALLS"))
                fprintf(stderr, "stall %lld ms ending at %.1f ms\n", gap, took.nsecsElapsed() / 1e6);
            longestStall = std::max(longestStall, gap);
            if (fileAt == 0 && QDir(folder).entryList(QDir::Files).size() > before)
                fileAt = took.nsecsElapsed() / 1e6;
        });
        took.restart();
        sinceBeat.start();
        beat.start();
        waitForTask(road.coordinator.captureFullScreen(0.0));
        beat.stop();
        QObject::disconnect(offered);
        toFile.push_back(fileAt);
        // The document holds the clipboard's bytes: once both are there a paste is
        // answered without waiting for the encoder.
        toClipboard.push_back(std::max(fileAt, clipboardSetAt));
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        if (clipboardSetAt == 0 || !clip || clip->data(QStringLiteral("image/png")).isEmpty())
            state.SkipWithError("the clipboard holds no image");
        road.panel.close();
    }
    busyScreenProcess().kill();
    busyScreenProcess().waitForFinished();
    const double ref = median(referenceMs);
    state.counters["file_ms"] = median(toFile);
    state.counters["clipboard_ms"] = median(toClipboard);
    state.counters["reference_ms"] = ref;
    state.counters["file_ratio_median"] = median(toFile) / ref;
    state.counters["file_ratio_min"] =
        *std::min_element(toFile.begin(), toFile.end()) / *std::min_element(referenceMs.begin(), referenceMs.end());
    state.counters["longest_stall_ms"] = double(longestStall);
    const QSize size = QGuiApplication::primaryScreen()->size();
    state.SetLabel(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
}
BENCHMARK(BM_HotkeyCapture)->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--busy-screen") == 0) {
        QApplication app(argc, argv);
        BusyScreen busy;
        QTimer::singleShot(200, [] { fprintf(stdout, "shown\n"); fflush(stdout); });
        return app.exec();
    }
    return runWidgetBenchmarks(argc, argv, [] { return QStringLiteral("capture road"); });
}
