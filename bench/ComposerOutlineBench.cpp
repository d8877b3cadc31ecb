// The composer's outline after one keystroke in a step's text, on a SOP of 60
// screenshots (in six sections) and 300 steps: bringing the kept rows up to date, beside building every
// row from scratch in the same run. Every keystroke in a step runs the first.
//   bench_composer_outline

#include "BenchSupport.h"
#include "composer/ComposerOutline.h"
#include "composer/ComposerSession.h"
#include "tours/TourLocalStore.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int shotCount = 60;
constexpr int stepCount = 300;

struct Composer
{
    Composer()
    {
        qputenv("ORVELO_TOURS_ROOT", (home.home.path() + QStringLiteral("/tours")).toUtf8());
        waitForTask(load());
        // The outline is shown at the column's usual width, as the user sees it.
        outline = std::make_unique<ComposerOutline>(*session);
        outline->resize(300, 900);
        outline->show();
        QCoreApplication::processEvents();
        // The benchmark refreshes the outline itself, after each edit.
        QObject::disconnect(session.get(), nullptr, outline.get(), nullptr);
    }

    QCoro::Task<> load()
    {
        std::shared_ptr<TourLocalStore> store = co_await TourLocalStore::createBlank();
        const std::function<void(TourLocalMetadata &)> fill = [](TourLocalMetadata &m) {
            m.name = QStringLiteral("Month-end close");
            // A section heads every ten screenshots; the steps go round the screenshots.
            QStringList screenshots;
            for (int s = 0; s < shotCount; ++s) {
                if (s % 10 == 0) {
                    TourShot section;
                    section.id = QStringLiteral("section-%1").arg(s / 10);
                    section.kindRaw = TourShot::sectionKind;
                    section.label = QStringLiteral("Part %1").arg(s / 10 + 1);
                    m.shots.append(section);
                }
                TourShot shot;
                shot.id = QStringLiteral("shot-%1").arg(s);
                screenshots.append(shot.id);
                m.shots.append(shot);
            }
            for (int i = 0; i < stepCount; ++i) {
                TourLocalStep step;
                step.shotId = screenshots[i % screenshots.size()];
                step.content = QStringLiteral("<p>Click <b>Post</b> on line %1 and check the total.</p>").arg(i);
                m.steps.append(step);
            }
        };
        co_await store->updateMetadata(fill);
        session = std::make_unique<ComposerSession>(store, std::nullopt, ComposerSession::SavedCallback(),
                                                    ComposerSession::Dependencies{});
        co_await session->load();
    }

    // One keystroke in the step's text, written through the session as the editor does,
    // and waited out so that no write runs behind the clock.
    void type(int step, int n)
    {
        const QString text = QStringLiteral("<p>Click <b>Post</b> on line %1 and check the total%2</p>")
                                 .arg(step)
                                 .arg(QString(n % 20, u'.'));
        session->setStepText(step, &TourLocalStep::content, text);
        spinUntil([&] { return session->store()->metadata().steps[step].content == text; });
    }

    BenchHome home;
    std::unique_ptr<ComposerSession> session;
    std::unique_ptr<ComposerOutline> outline;
};

Composer *composer = nullptr;

void BM_OutlineAfterOneStepEdit(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        composer->type(137, ++n);
        state.ResumeTiming();
        composer->outline->refresh();
    }
}
BENCHMARK(BM_OutlineAfterOneStepEdit)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_OutlineFromScratch(benchmark::State &state)
{
    for (auto _ : state) {
        auto built = std::make_unique<ComposerOutline>(*composer->session);
        state.PauseTiming();
        built.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OutlineFromScratch)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] {
        static Composer shared;
        composer = &shared;
        return QStringLiteral("SOP of %1 screenshots and %2 steps").arg(shotCount).arg(stepCount);
    });
}
