#pragma once

// A capture history of many screenshots and the main window's screenshot gallery over
// it, as the gallery benchmarks open it.

#include "BenchSupport.h"
#include "annotation/AnnotationDocument.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEditors.h"
#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "history/CaptureGalleryView.h"
#include "history/CaptureHistory.h"
#include "history/GalleryCard.h"
#include "history/ThumbnailLoader.h"
#include "history/ThumbnailTile.h"
#include "platform/PermissionProbe.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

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

// A screenshot-like picture: a title bar, panels and text rows in a colour of its own.
inline QImage galleryScreenshot(int index)
{
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv((index * 47) % 360, 40, 245));
    painter.fillRect(QRect(0, 0, 480, 24), QColor(50, 50, 60));
    for (int row = 0; row < 10; ++row)
        painter.fillRect(QRect(20, 40 + row * 24, 120 + (row * 37 + index) % 300, 8), QColor(60, 60, 60));
    return image;
}

// `count` documents over the last months in the home's capture folder, listed once so
// their cached images exist.
struct CaptureGalleryLibrary
{
    CaptureGalleryLibrary(BenchHome &home, int count)
    {
        SettingsStore &settings = *home.settings;
        history = std::make_unique<CaptureHistory>(settings, home.center, nullptr, false);
        const QString folder = history->currentDirectory();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            const QString path = folder + QStringLiteral("/Screenshot-%1.orvcap").arg(i, 4, 10, QLatin1Char('0'));
            AnnotationDocument document(galleryScreenshot(i));
            if (i % 3 == 0)
                document.add(Annotation::make(AnnotationShape::Rect{QRectF(40, 40, 120, 80), Qt::red, 4}));
            document.saveAsOrvCap(path);
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            // Newest first: the first ones today, the rest spread over the months before.
            file.setFileTime(now.addSecs(-qint64(i) * 3900), QFileDevice::FileModificationTime);
        }
        waitForTask(history->loadEntries());
        coordinator = std::make_unique<CaptureCoordinator>(
            CaptureCoordinator::Services{settings, engine, *history, clock, permissions, home.center});
        editors = std::make_unique<CaptureEditors>(*coordinator, clock);
        actions = editors->galleryActions({});
    }

    // No thumbnail of the history in the shared image cache. A reload keeps the preview
    // versions of unchanged files, so the cache is filled instead with one thumbnail
    // under throw-away versions, which pushes every other image out.
    void makeCold()
    {
        const QString any = history->entries().first().thumbnailPath;
        QList<QFuture<QImage>> reads;
        for (int i = 0; i < ThumbnailLoader::countLimit; ++i)
            reads.append(ThumbnailLoader::loadFuture(any, QUuid::createUuid()));
        for (QFuture<QImage> &read : reads)
            read.waitForFinished();
    }

    std::unique_ptr<CaptureHistory> history;
    SystemClock clock;
    AllowAll permissions;
    CaptureEngine engine{std::make_shared<NoScreen>()};
    std::unique_ptr<CaptureCoordinator> coordinator;
    std::unique_ptr<CaptureEditors> editors;
    CaptureGalleryActions actions;
};

inline bool onScreen(const QWidget *widget, const QWidget *window)
{
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    return widget->isVisible() && window->rect().intersects(area);
}

struct GalleryOpening
{
    double seconds = 0;
    int cards = 0;
    double rssGrowthMiB = 0;
};

// Builds the screenshot gallery at 1100 × 800 and waits until every card on screen
// has its thumbnail, then paints it once.
inline GalleryOpening openCaptureGallery(CaptureGalleryLibrary &lib)
{
    const double before = memoryMiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    CaptureGalleryView gallery(lib.coordinator->history(), lib.actions);
    gallery.resize(1100, 800);
    gallery.show();
    spinUntil([&] {
        for (GalleryCard *card : gallery.cards()) {
            if (onScreen(card, &gallery) && !card->tile()->hasImage())
                return false;
        }
        return true;
    });
    gallery.repaint();
    GalleryOpening opening;
    opening.seconds = double(timer.nsecsElapsed()) / 1e9;
    opening.cards = int(gallery.cards().size());
    opening.rssGrowthMiB = memoryMiB("VmRSS") - before;
    return opening;
}

// The benchmark loop of opening the screenshot gallery, cold (fresh preview versions,
// so no thumbnail is in the image cache) or warm.
inline void benchmarkCaptureGalleryOpening(benchmark::State &state, CaptureGalleryLibrary &lib, bool cold)
{
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            lib.makeCold();
            state.ResumeTiming();
        }
        const GalleryOpening opening = openCaptureGallery(lib);
        state.SetIterationTime(opening.seconds);
        state.counters["cards"] = double(opening.cards);
        state.counters["rss_growth_MiB"] = opening.rssGrowthMiB;
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["screenshots"] = double(lib.history->entries().size());
}
