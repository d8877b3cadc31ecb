// Regrouping a project's 5,000 sheets as the drawings list does on every keystroke: with
// a two-word query, with none (every sheet sorted) and with an accented word, beside a
// plain stable sort of the same sheets by document number. Each must fit a 16 ms frame.
//   bench_drawing_listing

#include "drawings/data/DrawingListing.h"

#include <algorithm>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>

namespace {

constexpr int sheetCount = 5000;

struct Discipline
{
    const char *designator;
    const char *name; // nullptr: the server sends none and the list infers it
};

const Discipline disciplines[] = {
    {"G", "General"},       {"C", "Civil"}, {"L", "Landscape"},          {"S", "Structural"},
    {"A", "Architectural"}, {"I", nullptr}, {"FP", "Fire Protection"},   {"P", "Plumbing"},
    {"M", "Mechanical"},    {"E", nullptr}, {"T", "Telecommunications"}, {"Q", "Equipment"},
};

const char *const titleWords[] = {
    "Floor",    "Plan",    "Level",     "Roof",     "Section",   "Elevation", "Details",
    "Schedule", "Ceiling", "Reflected", "Enlarged", "Stair",     "Core",      "Site",
    "Grading",  "Riser",   "Diagram",   "Layout",   "Élévation", "Façade",    "Détail",
    "Coupe",    "Niveau",  "Sous-sol",  "Toiture",  "Étage",
};

QList<DrawingSheet> projectSheets()
{
    QRandomGenerator random(35);
    QList<DrawingSheet> sheets;
    sheets.reserve(sheetCount);
    for (int i = 0; i < sheetCount; ++i) {
        const Discipline &d = disciplines[random.bounded(int(std::size(disciplines)))];
        DrawingSheet s;
        s.sheetRevisionId = 100000 + i;
        // "A-101", "M-4.03", "FP-210"; a few documents span several sheets.
        s.documentNumber = QStringLiteral("%1-%2")
                               .arg(QString::fromLatin1(d.designator))
                               .arg(random.bounded(1, 600));
        if (random.bounded(4) == 0)
            s.documentNumber +=
                QStringLiteral(".%1").arg(random.bounded(1, 20), 2, 10, QLatin1Char('0'));
        if (random.bounded(5) == 0)
            s.sheetNo = QString::number(random.bounded(1, 6));
        QStringList words;
        const int wordCount = random.bounded(2, 6);
        for (int w = 0; w < wordCount; ++w)
            words.append(QString::fromUtf8(titleWords[random.bounded(int(std::size(titleWords)))]));
        words.append(QStringLiteral("L%1").arg(random.bounded(1, 12)));
        s.title = words.join(u' ');
        s.revision = QString(QLatin1Char(char('A' + random.bounded(5))));
        s.viewerPath = QStringLiteral("/doc_control/viewer/%1").arg(s.sheetRevisionId);
        if (d.name && random.bounded(10) != 0)
            s.discipline = QString::fromLatin1(d.name);
        sheets.append(s);
    }
    return sheets;
}

const QList<DrawingSheet> &sheets()
{
    static const QList<DrawingSheet> instance = projectSheets();
    return instance;
}

// The figures do not depend on the machine's locale.
const QLocale locale(QLocale::English, QLocale::UnitedStates);

void runGrouped(benchmark::State &state, const QString &query)
{
    qsizetype kept = 0;
    qsizetype groups = 0;
    for (auto _ : state) {
        const QList<DrawingGroup> result = DrawingListing::grouped(sheets(), query, locale);
        groups = result.size();
        kept = 0;
        for (const DrawingGroup &group : result)
            kept += group.sheets.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["kept"] = double(kept);
    state.counters["groups"] = double(groups);
}

void BM_GroupedTwoWords(benchmark::State &state)
{
    runGrouped(state, QStringLiteral("plan l1"));
}

void BM_GroupedNoQuery(benchmark::State &state)
{
    runGrouped(state, QString());
}

void BM_GroupedAccentedWord(benchmark::State &state)
{
    runGrouped(state, QStringLiteral("elevation"));
}

// The reference: the same sheets copied and stably sorted by document number.
void BM_PlainStableSort(benchmark::State &state)
{
    for (auto _ : state) {
        QList<DrawingSheet> sorted = sheets();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const DrawingSheet &a, const DrawingSheet &b) {
                             return a.documentNumber < b.documentNumber;
                         });
        benchmark::DoNotOptimize(sorted);
    }
}

BENCHMARK(BM_GroupedTwoWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupedNoQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupedAccentedWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainStableSort)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
