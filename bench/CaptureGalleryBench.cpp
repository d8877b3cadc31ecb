// Opening the main window's screenshot gallery, and the capture history window, over a
// history of 2,000 screenshots: the time from building the view to the first paint of
// every card on screen with its thumbnail, cold (thumbnails read from disk) and warm
// (thumbnails in the shared image cache), and the process's peak memory.
//
// Run inside the test session (scripts/test-session) or with QT_QPA_PLATFORM=offscreen.

#include "settings/KeychainStore.h"
#include "annotation/AnnotationDocument.h"
#include "capture/CaptureEditors.h"
#include "settings/SettingsStore.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureGalleryView.h"
#include "history/CaptureHistory.h"
#include "history/CaptureHistoryModel.h"
#include "history/CaptureHistoryView.h"
#include "history/GalleryCard.h"
#include "history/ThumbnailLoader.h"
#include "history/ThumbnailTile.h"
#include "platform/PermissionProbe.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "ui/FontRegistrar.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace {

constexpr int screenshotCount = 2000;

class MemorySecrets final : public SecretStore
{
public:
    Lookup lookup(const QString &, const QString &) override { return {}; }
    void store(const QString &, const QString &, const QString &, const QString &) override {}
    void remove(const QString &, const QString &) override {}
};

class NoScreen final : public ScreenCapture
{
public:
    ShareableContent shareableContent(bool, bool) override { return {}; }
    QImage captureDisplay(const ScreenDisplay &, bool) override { return {}; }
    QImage captureWindow(const ScreenWindow &) override { return {}; }
    QImage captureApplication(const ScreenDisplay &, qint64) override { return {}; }
    std::optional<QPoint> pointerPosition() override { return std::nullopt; }
    bool keepsHiddenWindowContents() override { return false; }
};

class AllowAll final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return false; }
};

// A memory figure of the process from /proc/self/status, in MiB: "VmHWM" (peak
// resident) or "VmRSS" (resident now).
double memoryMiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double peakResidentMiB()
{
    return memoryMiB("VmHWM");
}

template<typename T>
void wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

void spinUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A screenshot-like picture: a title bar, panels and text rows in a colour of its own.
QImage screenshot(int index)
{
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv((index * 47) % 360, 40, 245));
    painter.fillRect(QRect(0, 0, 480, 24), QColor(50, 50, 60));
    for (int row = 0; row < 10; ++row)
        painter.fillRect(QRect(20, 40 + row * 24, 120 + (row * 37 + index) % 300, 8), QColor(60, 60, 60));
    return image;
}

// 2,000 documents over the last three months, listed once so their cached images exist.
struct Library
{
    Library()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        defaults = std::make_unique<UserDefaults>(home.path() + QStringLiteral("/.config/defaults.plist"));
        keychain = std::make_unique<KeychainStore>(secrets);
        settings = std::make_unique<SettingsStore>(*defaults, *keychain, center);
        settings->setCaptureSaveLocation(home.path() + QStringLiteral("/Captures"));
        history = std::make_unique<CaptureHistory>(*settings, center, nullptr, false);
        const QString folder = history->currentDirectory();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < screenshotCount; ++i) {
            const QString path = folder + QStringLiteral("/Screenshot-%1.orvcap").arg(i, 4, 10, QLatin1Char('0'));
            AnnotationDocument document(screenshot(i));
            if (i % 3 == 0)
                document.add(Annotation::make(AnnotationShape::Rect{QRectF(40, 40, 120, 80), Qt::red, 4}));
            document.saveAsOrvCap(path);
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            // Newest first: the first ones today, the rest spread over 90 days.
            file.setFileTime(now.addSecs(-qint64(i) * 3900), QFileDevice::FileModificationTime);
        }
        wait(history->loadEntries());
        coordinator = std::make_unique<CaptureCoordinator>(
            CaptureCoordinator::Services{*settings, engine, *history, clock, permissions, center});
        editors = std::make_unique<CaptureEditors>(*coordinator, clock);
        actions = editors->galleryActions({});
    }

    QTemporaryDir home;
    MemorySecrets secrets;
    NotificationCenter center;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KeychainStore> keychain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<CaptureHistory> history;
    SystemClock clock;
    AllowAll permissions;
    CaptureEngine engine{std::make_shared<NoScreen>()};
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<CaptureEditors> editors;
    CaptureGalleryActions actions;
};

Library &library()
{
    static Library shared;
    return shared;
}

// Fresh preview versions for every entry, so no thumbnail is in the image cache.
void makeCold(benchmark::State &state)
{
    state.PauseTiming();
    wait(library().history->loadEntries());
    state.ResumeTiming();
}

bool onScreen(const QWidget *widget, const QWidget *window)
{
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    return widget->isVisible() && window->rect().intersects(area);
}

void openGallery(benchmark::State &state, bool cold)
{
    Library &lib = library();
    for (auto _ : state) {
        if (cold)
            makeCold(state);
        const double before = memoryMiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        CaptureGalleryView gallery(lib.coordinator->history(), lib.actions);
        gallery.resize(1100, 800);
        gallery.show();
        // Every card on screen has its thumbnail, then one paint of them all.
        spinUntil([&] {
            for (GalleryCard *card : gallery.cards()) {
                if (onScreen(card, &gallery) && !card->tile()->hasImage())
                    return false;
            }
            return true;
        });
        gallery.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["cards"] = double(gallery.cards().size());
        state.counters["rss_growth_MiB"] = memoryMiB("VmRSS") - before;
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["screenshots"] = double(lib.history->entries().size());
}

void BM_OpenCaptureSectionCold(benchmark::State &state)
{
    openGallery(state, true);
}
BENCHMARK(BM_OpenCaptureSectionCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenCaptureSectionWarm(benchmark::State &state)
{
    openGallery(state, false);
}
BENCHMARK(BM_OpenCaptureSectionWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

void openHistoryWindow(benchmark::State &state, bool cold)
{
    Library &lib = library();
    for (auto _ : state) {
        if (cold)
            makeCold(state);
        const double before = memoryMiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        CaptureHistoryView view(*lib.history, lib.actions);
        view.resize(760, 500);
        view.show();
        QCoreApplication::processEvents();
        QListView *grid = view.grid();
        const auto visibleRows = [&] {
            QList<int> rows;
            for (int row = 0; row < view.model()->rowCount(); ++row) {
                if (grid->viewport()->rect().intersects(grid->visualRect(view.model()->index(row))))
                    rows.append(row);
            }
            return rows;
        };
        spinUntil([&] {
            for (int row : visibleRows()) {
                const CaptureHistoryEntry &entry = view.model()->entry(row);
                if (ThumbnailLoader::cached(entry.thumbnailPath, entry.previewVersion).isNull())
                    return false;
            }
            return true;
        });
        grid->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["cells_on_screen"] = double(visibleRows().size());
        state.counters["rss_growth_MiB"] = memoryMiB("VmRSS") - before;
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_OpenHistoryWindowCold(benchmark::State &state)
{
    openHistoryWindow(state, true);
}
BENCHMARK(BM_OpenHistoryWindowCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenHistoryWindowWarm(benchmark::State &state)
{
    openHistoryWindow(state, false);
}
BENCHMARK(BM_OpenHistoryWindowWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontRegistrar::registerAll();
    benchmark::Initialize(&argc, argv);
    // Built before the clock starts: writing and listing 2,000 documents is not measured.
    QElapsedTimer setup;
    setup.start();
    library();
    fprintf(stderr, "history of %d screenshots ready in %.1f s; peak RSS so far %.1f MiB\n", screenshotCount,
            setup.elapsed() / 1000.0, peakResidentMiB());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
