// Opening a sheet window with the markup editor: from making the window to the page's
// "ready", and to its first drawn page of a one-page A1 drawing (vector lines and text,
// as an architect's sheet has them). The first round also starts WebEngine; the others
// show what every further window costs. The stand-in for the sheet's model answers
// "ready" and "markups.load" at once. Run it under a display, e.g.
// `scripts/test-session build/ci/bench/bench_sheet_open [rounds]`.
//
// Then the same through the sheet viewer process, as the application opens sheets: to
// "ready" and to the page's "markups.load" (the page asks for its markups once its
// sheet is open), for a first window that starts the viewer and for later ones while a
// window keeps it running; the page in this process is measured to the same call as
// the reference.

#include "Statistics.h"
#include "drawings/viewer/DrawingEditorHost.h"
#include "drawings/viewer/DrawingEditorScheme.h"
#include "drawings/viewer/SheetViewerProcess.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace {

// One A1 landscape page: a grid, 4,000 wall-like lines, 600 labels and a title block.
void writeA1Drawing(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A1));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(72);
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    QRandomGenerator random(36);
    painter.setPen(QPen(QColor(200, 200, 200), 0.3));
    for (int x = 0; x < page.width(); x += 24)
        painter.drawLine(x, 0, x, page.height());
    for (int y = 0; y < page.height(); y += 24)
        painter.drawLine(0, y, page.width(), y);
    painter.setPen(QPen(Qt::black, 1.2));
    for (int i = 0; i < 4000; ++i) {
        const QPoint from(random.bounded(page.width()), random.bounded(page.height()));
        const bool across = random.bounded(2) == 0;
        const int length = 20 + random.bounded(200);
        painter.drawLine(from, across ? from + QPoint(length, 0) : from + QPoint(0, length));
    }
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    for (int i = 0; i < 600; ++i)
        painter.drawText(random.bounded(page.width()), random.bounded(page.height()),
                         QStringLiteral("ROOM %1").arg(i));
    painter.drawRect(page.width() - 600, page.height() - 160, 580, 140);
    painter.drawText(page.width() - 580, page.height() - 100,
                     QStringLiteral("A-101 GROUND FLOOR PLAN"));
}

// Runs the event loop until `done` holds or the time is up, sleeping while nothing
// happens as the application's loop does: a spinning wait would take one of the
// processors the viewer and WebEngine's processes work on.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(5);
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

struct Round
{
    double readyMs = 0;
    double drawnMs = 0;
    double loadCallMs = 0;
};

JsonObject loadAnswer()
{
    return JsonObject{{QStringLiteral("context"),
                       JsonObject{{QStringLiteral("url"), QStringLiteral("/sheet.pdf")},
                                  {QStringLiteral("can_mark"), true}}},
                      {QStringLiteral("markups"), JsonArray()}};
}

// A sheet window whose page the viewer process shows, from its making to the page's
// "markups.load".
std::optional<Round> openInViewer(SheetViewerProcess &viewer, const QString &sheet,
                                  std::unique_ptr<QWidget> &window, std::unique_ptr<SheetPage> &page)
{
    QElapsedTimer clock;
    clock.start();
    window = std::make_unique<QWidget>();
    page = viewer.makePage(SheetPage::defaultFolder());
    SheetPage *shown = page.get();
    std::optional<double> readyMs;
    std::optional<double> loadMs;
    QObject::connect(shown, &SheetPage::ready, [&, shown] {
        readyMs = clock.nsecsElapsed() / 1e6;
        shown->sendStart(1);
    });
    QObject::connect(shown, &SheetPage::call,
                     [&, shown](const JsonValue &id, const QString &method, const JsonArray &) {
                         if (method == u"markups.load") {
                             loadMs = clock.nsecsElapsed() / 1e6;
                             shown->reply(id, loadAnswer());
                         } else {
                             shown->reply(id, CallError{QStringLiteral("Not in the bench."), 404});
                         }
                     });
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->widget(window.get()));
    window->resize(1400, 900);
    window->show();
    page->setSheetFile(sheet);
    page->load();
    waitUntil([&] { return loadMs.has_value(); }, 60000);
    if (!loadMs || !readyMs)
        return std::nullopt;
    return Round{*readyMs, 0, *loadMs};
}

std::optional<Round> openSheet(const QString &sheet)
{
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    DrawingEditorHost host;
    host.setSheetFile(sheet);
    std::optional<double> readyMs;
    std::optional<double> loadMs;
    QObject::connect(&host, &DrawingEditorHost::ready, [&] {
        readyMs = clock.nsecsElapsed() / 1e6;
        host.sendStart(1);
    });
    QObject::connect(&host, &DrawingEditorHost::call,
                     [&](const JsonValue &id, const QString &method, const JsonArray &) {
                         if (method == u"markups.load") {
                             loadMs = clock.nsecsElapsed() / 1e6;
                             host.reply(id, loadAnswer());
                         } else
                             host.reply(id, CallError{QStringLiteral("Not in the bench."), 404});
                     });
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host.view(&window));
    window.resize(1400, 900);
    window.show();
    host.load();

    bool drawn = false;
    bool asking = false;
    waitUntil(
        [&] {
            if (readyMs && !asking && !drawn) {
                asking = true;
                host.view()->page()->runJavaScript(
                    QStringLiteral("document.getElementById('pageCanvas').dataset.rendered === '1'"),
                    [&](const QVariant &value) {
                        drawn = value.toBool();
                        asking = false;
                    });
            }
            return drawn;
        },
        60000);
    if (!drawn || !loadMs)
        return std::nullopt;
    return Round{*readyMs, clock.nsecsElapsed() / 1e6, *loadMs};
}

// Lets what the last window started (its drawing, a viewer's close) finish.
void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace

int main(int argc, char **argv)
{
    DrawingEditorScheme::registerBeforeApplication();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 6;
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("a1.pdf"));
    writeA1Drawing(sheet);
    std::printf("one-page A1 drawing of %lld KiB\n", QFileInfo(sheet).size() / 1024);

    std::vector<double> ready, drawn, loaded;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<Round> result = openSheet(sheet);
        if (!result) {
            std::fprintf(stderr, "round %d: the page was not drawn within 60 s\n", round + 1);
            return 1;
        }
        std::printf("round %d%s  ready %7.1f ms  markups.load %7.1f ms  first page drawn %7.1f ms\n",
                    round + 1, round == 0 ? " (starts WebEngine)" : "", result->readyMs,
                    result->loadCallMs, result->drawnMs);
        if (round > 0) {
            ready.push_back(result->readyMs);
            drawn.push_back(result->drawnMs);
            loaded.push_back(result->loadCallMs);
        }
    }
    std::printf("\nin this process, median of the %zu later windows: ready %.1f ms, "
                "markups.load %.1f ms, first page drawn %.1f ms\n",
                ready.size(), median(ready), median(loaded), median(drawn));

    // The same later windows beside one that stays open, as the viewer's later windows are.
    QWidget keptWindow;
    DrawingEditorHost kept;
    kept.setSheetFile(sheet);
    (new QVBoxLayout(&keptWindow))->addWidget(kept.view(&keptWindow));
    keptWindow.resize(1400, 900);
    keptWindow.show();
    kept.load();
    settle(3000);
    std::vector<double> besideLoaded;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<Round> result = openSheet(sheet);
        settle(1000);
        if (!result)
            return 1;
        std::printf("beside an open window %d  ready %7.1f ms  markups.load %7.1f ms\n", round + 1,
                    result->readyMs, result->loadCallMs);
        besideLoaded.push_back(result->loadCallMs);
    }
    keptWindow.hide();
    delete kept.view();
    std::printf("in this process beside an open window, median markups.load %.1f ms\n",
                median(besideLoaded));

    // Through the viewer process: first windows (each starts a viewer), then later ones
    // beside a window that keeps the viewer running.
    SheetViewerProcess viewer(QStringLiteral(ORVELO_SHEET_VIEWER_EXECUTABLE));
    std::vector<double> firstReady, firstLoaded, laterReady, laterLoaded;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<QWidget> window;
        std::unique_ptr<SheetPage> page;
        const std::optional<Round> result = openInViewer(viewer, sheet, window, page);
        if (!result) {
            std::fprintf(stderr, "viewer round %d: no markups.load within 60 s\n", round + 1);
            return 1;
        }
        std::printf("viewer first window %d  ready %7.1f ms  markups.load %7.1f ms\n", round + 1,
                    result->readyMs, result->loadCallMs);
        firstReady.push_back(result->readyMs);
        firstLoaded.push_back(result->loadCallMs);
        if (round + 1 < rounds) {
            page.reset();
            window.reset();
            // Its last window closed, the viewer quits; the next round starts another.
            settle(1000);
            continue;
        }
        settle(3000);
        for (int later = 0; later < rounds; ++later) {
            std::unique_ptr<QWidget> otherWindow;
            std::unique_ptr<SheetPage> other;
            const std::optional<Round> next = openInViewer(viewer, sheet, otherWindow, other);
            if (!next) {
                std::fprintf(stderr, "viewer later window %d: no markups.load\n", later + 1);
                return 1;
            }
            std::printf("viewer later window %d  ready %7.1f ms  markups.load %7.1f ms\n",
                        later + 1, next->readyMs, next->loadCallMs);
            laterReady.push_back(next->readyMs);
            laterLoaded.push_back(next->loadCallMs);
            other.reset();
            otherWindow.reset();
            settle(1000);
        }
    }
    std::printf("\nviewer process, median of %zu first windows: ready %.1f ms, markups.load %.1f ms\n",
                firstReady.size(), median(firstReady), median(firstLoaded));
    std::printf("viewer process, median of %zu later windows: ready %.1f ms, markups.load %.1f ms\n",
                laterReady.size(), median(laterReady), median(laterLoaded));
    std::printf("later windows beside an open one, viewer process / this process: "
                "markups.load %.2f\n",
                median(laterLoaded) / median(besideLoaded));
    return 0;
}
