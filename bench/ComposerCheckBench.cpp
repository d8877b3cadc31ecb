// One composer personal-data check pass with the real redactor over three dense full-HD
// screenshots (two columns of 40 lines each, some e-mail addresses and phone numbers):
// the pass through the session, with the longest stall of the GUI thread meanwhile,
// beside the redactor's text recognition alone on the same images in the same run, and
// its availability probe (run on the GUI thread) alone.
//   bench_composer_check

#include "BenchSupport.h"
#include "DenseTextScreenshot.h"
#include "composer/ComposerSession.h"
#include "tours/OCREngine.h"
#include "tours/SopPersonalDataRedactor.h"
#include "tours/TourLocalStore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr int shotCount = 3;
constexpr int tickMs = 5;

QString shotId(int s)
{
    return QStringLiteral("shot-%1").arg(s);
}

QImage denseScreenshot(quint32 seed)
{
    static const QStringList vocabulary{
        QStringLiteral("Invoice"),   QStringLiteral("customer"),  QStringLiteral("payment"),
        QStringLiteral("due"),       QStringLiteral("2024-03-18"), QStringLiteral("total"),
        QStringLiteral("EUR"),       QStringLiteral("1,250.00"),  QStringLiteral("order"),
        QStringLiteral("shipped"),   QStringLiteral("warehouse"), QStringLiteral("Berlin"),
        QStringLiteral("account"),   QStringLiteral("status"),    QStringLiteral("open"),
        QStringLiteral("the"),       QStringLiteral("and"),       QStringLiteral("Reference"),
        QStringLiteral("delivery"),  QStringLiteral("Quantity"),  QStringLiteral("unit"),
        QStringLiteral("price"),     QStringLiteral("Vendor"),    QStringLiteral("approved"),
        QStringLiteral("draft"),     QStringLiteral("journal"),   QStringLiteral("posted"),
        QStringLiteral("Lyon"),      QStringLiteral("Tax"),       QStringLiteral("15%"),
        QStringLiteral("SO-00421"),  QStringLiteral("contact"),   QStringLiteral("notes")};
    // A few personal data per screen, as a CRM or ledger view shows them.
    static const QStringList personal{
        QStringLiteral("bob@example.org"), QStringLiteral("anna.meyer@mail.example.com"),
        QStringLiteral("+49 30 1234567"),  QStringLiteral("(555) 010-4477"),
        QStringLiteral("j.doe@corp.example.net"), QStringLiteral("+33 1 70 36 22 18")};
    return denseTextScreenshot(seed, [](QRandomGenerator &random) {
        const QStringList &words = random.bounded(40) == 0 ? personal : vocabulary;
        return words.at(int(random.bounded(qsizetype(words.size()))));
    });
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the pass is doing, for naming the step a GUI-thread stall fell in.
QString phase = QStringLiteral("idle");

// The real recogniser, told apart from the rest of the pass for the stall report.
QCoro::Task<SopPersonalDataRedactor::Lines> recognizeMarked(QImage image)
{
    phase = QStringLiteral("text recognition (off the GUI thread)");
    SopPersonalDataRedactor::Lines lines = co_await SopPersonalDataRedactor::recognizeWithEngine(image);
    phase = QStringLiteral("redactor after recognition (detect, cover, write images)");
    co_return lines;
}

// The real redactor's check, held back while `open` is false (the session's opening).
QCoro::Task<SopPersonalDataRedactor::Outcome> checkMarked(std::shared_ptr<SopPersonalDataRedactor> redactor,
                                                         const bool *open, std::shared_ptr<TourLocalStore> store)
{
    if (!*open)
        co_return SopPersonalDataRedactor::Outcome{};
    phase = QStringLiteral("redactor before recognition (read original and annotations)");
    SopPersonalDataRedactor::Outcome outcome = co_await redactor->check(store);
    phase = QStringLiteral("session after the redactor (verdicts, flush, record write)");
    co_return outcome;
}

struct Sop
{
    Sop()
    {
        qputenv("ORVELO_TOURS_ROOT", (home.home.path() + QStringLiteral("/tours")).toUtf8());
        home.settings->setSopHidePersonalData(true);
        for (int s = 0; s < shotCount; ++s)
            images.append(denseScreenshot(7 + s));
        redactor = std::make_shared<SopPersonalDataRedactor>(*home.settings, &recognizeMarked);
        waitForTask(create());
    }

    QCoro::Task<> create()
    {
        store = co_await TourLocalStore::createBlank();
        for (int s = 0; s < shotCount; ++s)
            co_await store->saveOriginal(png(images[s]), shotId(s));
        const std::function<void(TourLocalMetadata &)> fill = [](TourLocalMetadata &m) {
            m.name = QStringLiteral("Month-end close");
            for (int s = 0; s < shotCount; ++s) {
                TourShot shot;
                shot.id = shotId(s);
                shot.label = QStringLiteral("Ledger screen %1").arg(s + 1);
                shot.hasOriginal = true;
                m.shots.append(shot);
                TourLocalStep step;
                step.shotId = shot.id;
                step.content = QStringLiteral("<p>Check the totals on screen %1.</p>").arg(s + 1);
                m.steps.append(step);
            }
        };
        co_await store->updateMetadata(fill);
    }

    // Marks the three screenshots waiting again and opens a fresh session over the SOP,
    // whose opening check is held back so that the measured pass does all the work.
    QCoro::Task<> reopen()
    {
        session.reset();
        const std::function<void(TourLocalMetadata &)> mark = [](TourLocalMetadata &m) {
            for (TourShot &shot : m.shots) {
                shot.personalDataCheckPending = true;
                shot.personalDataNotChecked.reset();
                shot.autoHiddenCount.reset();
            }
        };
        co_await store->updateMetadata(mark);
        checking = false;
        ComposerSession::Dependencies deps;
        deps.settings = home.settings.get();
        deps.notifications = &home.center;
        std::shared_ptr<SopPersonalDataRedactor> checker = redactor;
        const bool *open = &checking;
        deps.checkPersonalData = [checker, open](std::shared_ptr<TourLocalStore> target) {
            return checkMarked(checker, open, std::move(target));
        };
        session = std::make_unique<ComposerSession>(store, std::nullopt, ComposerSession::SavedCallback(),
                                                    std::move(deps));
        co_await session->load();
        checking = true;
    }

    BenchHome home;
    QList<QImage> images;
    std::shared_ptr<SopPersonalDataRedactor> redactor;
    std::shared_ptr<TourLocalStore> store;
    std::unique_ptr<ComposerSession> session;
    bool checking = false;
};

Sop *sop = nullptr;

// Ticks every few milliseconds on the GUI thread and keeps the longest gap between two
// ticks, with what the pass was doing when it began and ended.
struct StallWatch
{
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(tickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = (now - last) / 1e6;
            if (gap > longest) {
                longest = gap;
                startedIn = lastPhase;
                endedIn = phase;
            }
            double &worst = longestByStep[lastPhase + QStringLiteral("\" -> \"") + phase];
            worst = std::max(worst, gap);
            last = now;
            lastPhase = phase;
        });
    }

    void start()
    {
        clock.start();
        last = 0;
        lastPhase = phase;
        timer.start();
    }

    void stop() { timer.stop(); }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    QString lastPhase;
    double longest = 0;
    QString startedIn;
    QString endedIn;
    // The longest gap per pair of steps it began and ended in.
    QMap<QString, double> longestByStep;
};

void BM_CheckPassThroughSession(benchmark::State &state)
{
    StallWatch watch;
    qint64 covers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        waitForTask(sop->reopen());
        phase = QStringLiteral("session before the redactor (queue, hand-over write)");
        watch.start();
        state.ResumeTiming();
        waitForTask(sop->session->runPersonalDataCheck());
        state.PauseTiming();
        watch.stop();
        phase = QStringLiteral("idle");
        covers = 0;
        for (const TourShot &shot : sop->session->metadata().shots) {
            if (shot.isPersonalDataCheckPending())
                state.SkipWithError("a screenshot still waits after the pass");
            covers += shot.autoHiddenCount.value_or(0);
        }
        state.ResumeTiming();
    }
    state.counters["s_per_shot"] =
        benchmark::Counter(shotCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["covers"] = double(covers);
    // The gap beyond the timer's own interval.
    state.counters["max_stall_ms"] = watch.longest - tickMs;
    fprintf(stderr, "longest GUI-thread gap %.1f ms: began in \"%s\", ended in \"%s\"\n", watch.longest,
            qPrintable(watch.startedIn), qPrintable(watch.endedIn));
    for (auto it = watch.longestByStep.cbegin(); it != watch.longestByStep.cend(); ++it) {
        if (it.value() > 20)
            fprintf(stderr, "  gap %.1f ms: \"%s\"\n", it.value(), qPrintable(it.key()));
    }
}
BENCHMARK(BM_CheckPassThroughSession)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The recogniser the redactor runs off the GUI thread (recognizeWithEngine), called
// directly on the same three images.
void BM_RecognitionAlone(benchmark::State &state)
{
    qsizetype words = 0;
    for (auto _ : state) {
        words = 0;
        for (const QImage &image : std::as_const(sop->images)) {
            for (const auto &line : OCREngine::recognizeLinesSync(image))
                words += line.size();
        }
    }
    state.counters["s_per_shot"] =
        benchmark::Counter(shotCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["words"] = double(words);
}
BENCHMARK(BM_RecognitionAlone)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The redactor asks once per check, on the GUI thread, whether recognition is there;
// asking loads a recognition model.
void BM_AvailabilityProbe(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(OCREngine::isAvailable());
}
BENCHMARK(BM_AvailabilityProbe)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] {
        static Sop shared;
        sop = &shared;
        return QStringLiteral("SOP of %1 dense 1920x1080 screenshots (recognition available: %2)")
            .arg(shotCount)
            .arg(OCREngine::isAvailable() ? QStringLiteral("yes") : QStringLiteral("no"));
    });
}
