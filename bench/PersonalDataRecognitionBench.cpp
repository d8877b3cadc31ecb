// Personal-data covering on a dense full-HD screenshot (two columns of 40 lines, about
// 900 words): the words of every line with their boxes plus the detector, against the
// plain text of the same image in the same run (one recognition thread each), and the
// detector alone over the recognised lines.
//   bench_personal_data_recognition

#include "tours/OCREngine.h"
#include "tours/PersonalDataDetector.h"

#include "DenseTextScreenshot.h"
#include "OffscreenBenchMain.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <qcoro/qcorotask.h>

namespace {

QImage denseScreenshot()
{
    static const QStringList vocabulary{
        QStringLiteral("Invoice"),    QStringLiteral("customer"), QStringLiteral("payment"),
        QStringLiteral("due"),        QStringLiteral("2024-03-18"), QStringLiteral("total"),
        QStringLiteral("EUR"),        QStringLiteral("1,250.00"), QStringLiteral("order"),
        QStringLiteral("shipped"),    QStringLiteral("warehouse"), QStringLiteral("Berlin"),
        QStringLiteral("bob@example.org"), QStringLiteral("+49 30 1234567"),
        QStringLiteral("DE44 5001 0517 5407 3249 31"), QStringLiteral("192.168.1.20"),
        QStringLiteral("account"),    QStringLiteral("1234567890"), QStringLiteral("status"),
        QStringLiteral("open"),       QStringLiteral("the"),      QStringLiteral("and")};
    int words = 0;
    const QImage image = denseTextScreenshot(
        7, [](QRandomGenerator &random) { return vocabulary.at(int(random.bounded(qsizetype(vocabulary.size())))); },
        &words);
    qInfo("%d words drawn", words);
    return image;
}

const QImage &screenshot()
{
    static const QImage image = denseScreenshot();
    return image;
}

void BM_WordBoxesAndDetection(benchmark::State &state)
{
    const QImage &image = screenshot();
    qsizetype boxes = 0;
    for (auto _ : state) {
        const auto lines = OCREngine::recognizeLinesSync(image);
        boxes = PersonalDataDetector::detectBoxes(lines, 9, 3).size();
    }
    state.counters["boxes"] = double(boxes);
}
BENCHMARK(BM_WordBoxesAndDetection)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PlainRecognition(benchmark::State &state)
{
    const QImage &image = screenshot();
    OCREngine engine;
    const QStringList languages{QStringLiteral("en-US")};
    qsizetype characters = 0;
    for (auto _ : state)
        characters = QCoro::waitFor(engine.extractAllText(image, languages)).size();
    state.counters["chars"] = double(characters);
}
BENCHMARK(BM_PlainRecognition)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DetectorAlone(benchmark::State &state)
{
    static const auto lines = OCREngine::recognizeLinesSync(screenshot());
    qsizetype words = 0;
    for (const auto &line : lines)
        words += line.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(PersonalDataDetector::detectBoxes(lines, 9, 3));
    state.counters["lines"] = double(lines.size());
    state.counters["words"] = double(words);
}
BENCHMARK(BM_DetectorAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
