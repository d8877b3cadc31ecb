#include "annotation/AnnotationAutoSaver.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationUndoManager.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {

using S = AnnotationShape;

Annotation mark(qreal x)
{
    return Annotation::make(S::FilledRect{{x, 0, 2, 2}, Qt::red});
}

// The owner's side: records every snapshot it is handed, and can fail or take time.
struct Store
{
    FakeClock *clock = nullptr;
    QList<int> saved; // annotation count of each stored snapshot
    int attempts = 0;
    int failuresLeft = 0; // the next this many saves throw
    std::chrono::milliseconds duration{0};
    QStringList log;

    AnnotationAutoSaver::SaveFunction function()
    {
        return [this](std::shared_ptr<AnnotationDocument> snapshot) -> QCoro::Task<> {
            ++attempts;
            const int count = int(snapshot->annotations().size());
            log.append(QStringLiteral("start %1").arg(count));
            if (duration.count() > 0)
                co_await clock->sleep(duration);
            if (failuresLeft > 0) {
                --failuresLeft;
                log.append(QStringLiteral("fail %1").arg(count));
                throw std::runtime_error("disk full");
            }
            saved.append(count);
            log.append(QStringLiteral("end %1").arg(count));
        };
    }
};

class AutoSaverTest : public ::testing::Test
{
protected:
    AutoSaverTest()
    {
        store.clock = &clock;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        document = std::make_shared<AnnotationDocument>(image);
    }

    // Sleeps cancelled during the test wake through the event loop, a step at a time;
    // let them finish while their clock still exists.
    ~AutoSaverTest() override
    {
        for (int pass = 0; pass < 100 && clock.sleeperCount() > 0; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(clock.sleeperCount(), 0);
    }

    std::unique_ptr<AnnotationAutoSaver> makeSaver(std::chrono::milliseconds delay = 800ms)
    {
        return std::make_unique<AnnotationAutoSaver>(document, delay, store.function(), clock);
    }

    // One user edit, in its own event.
    void edit()
    {
        document->add(mark(qreal(document->annotations().size())));
        QCoreApplication::processEvents();
    }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }

    FakeClock clock;
    Store store;
    std::shared_ptr<AnnotationDocument> document;
};

} // namespace

TEST_F(AutoSaverTest, ABurstOfChangesSavesOnceAfterTheLastOne)
{
    auto saver = makeSaver();
    for (int i = 0; i < 11; ++i) {
        edit();
        advance(500ms);
    }
    EXPECT_TRUE(store.saved.isEmpty());
    advance(299ms);
    EXPECT_TRUE(store.saved.isEmpty());
    advance(1ms);
    EXPECT_EQ(store.saved, QList<int>{11});
    EXPECT_EQ(saver->savedRevision(), document->revision());
    advance(10s);
    EXPECT_EQ(store.attempts, 1);
}

TEST_F(AutoSaverTest, AChangeAndItsUndoStillSave)
{
    auto saver = makeSaver();
    edit();
    document->undoManager().undo();
    advance(800ms);
    EXPECT_EQ(store.saved, QList<int>{0});
}

TEST_F(AutoSaverTest, FlushSavesAtOnceAndOnlyWhatIsNew)
{
    auto saver = makeSaver();
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_EQ(store.attempts, 0);

    edit();
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_EQ(store.saved, QList<int>{1});
    // The delayed save was cancelled and finds nothing new anyway.
    advance(5s);
    EXPECT_EQ(store.attempts, 1);
}

TEST_F(AutoSaverTest, FlushCommitsTheTextBeingTyped)
{
    auto saver = makeSaver();
    document->setCommitPendingEdit([this] {
        document->add(
            Annotation::make(S::Text{QStringLiteral("typed"), {0, 0}, Qt::black, 12, 40}));
        document->setCommitPendingEdit({});
    });
    EXPECT_TRUE(awaitTask(saver->flush()));
    ASSERT_EQ(store.saved, QList<int>{1});
    advance(5s);
    EXPECT_EQ(store.attempts, 1);
}

TEST_F(AutoSaverTest, MarkSavedCancelsTheWait)
{
    auto saver = makeSaver();
    edit();
    advance(400ms);
    saver->markSaved();
    advance(5s);
    EXPECT_EQ(store.attempts, 0);
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_EQ(store.attempts, 0);
}

TEST_F(AutoSaverTest, AFailedSaveIsRetriedAndFlushWritesIt)
{
    auto saver = makeSaver();
    store.failuresLeft = 2;
    edit();
    advance(800ms);
    EXPECT_EQ(store.attempts, 1);
    // Not counted as saved: the first retry follows after the delay...
    EXPECT_NE(saver->savedRevision(), document->revision());
    advance(800ms);
    EXPECT_EQ(store.attempts, 2);
    // ...and the next after twice as long.
    advance(1599ms);
    EXPECT_EQ(store.attempts, 2);
    advance(1ms);
    EXPECT_EQ(store.saved, QList<int>{1});
    EXPECT_EQ(saver->savedRevision(), document->revision());

    // At quit, flush writes what the failed autosave could not, and reports failure.
    store.failuresLeft = 1;
    edit();
    advance(800ms);
    EXPECT_EQ(store.saved, QList<int>{1});
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_EQ(store.saved, (QList<int>{1, 2}));
    advance(1min);
    EXPECT_EQ(store.saved, (QList<int>{1, 2}));

    store.failuresLeft = 1;
    edit();
    EXPECT_FALSE(awaitTask(saver->flush()));
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_EQ(store.saved, (QList<int>{1, 2, 3}));
}

TEST_F(AutoSaverTest, SlowSavesLandInOrder)
{
    auto saver = makeSaver();
    store.duration = 2s;
    edit();
    advance(800ms); // first save starts and takes 2 s
    edit();
    edit();
    advance(800ms); // the second is due while the first still runs
    EXPECT_EQ(store.log, QStringList{QStringLiteral("start 1")});
    advance(1200ms);
    advance(2s);
    EXPECT_EQ(store.log, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"),
                                      QStringLiteral("start 3"), QStringLiteral("end 3")}));
    EXPECT_EQ(saver->savedRevision(), document->revision());
}

TEST_F(AutoSaverTest, StoppedSaverSavesNothing)
{
    auto saver = makeSaver();
    edit();
    saver->stop();
    EXPECT_TRUE(saver->isStopped());
    edit();
    advance(5s);
    EXPECT_TRUE(awaitTask(saver->flush()));
    EXPECT_EQ(store.attempts, 0);
    EXPECT_FALSE(document->onRevisionChange());
}

TEST_F(AutoSaverTest, ANewerSaverTakesOverTheChanges)
{
    auto first = makeSaver();
    Store secondStore;
    secondStore.clock = &clock;
    auto second =
        std::make_unique<AnnotationAutoSaver>(document, 800ms, secondStore.function(), clock);
    edit();
    advance(800ms);
    EXPECT_EQ(store.attempts, 0);
    EXPECT_EQ(secondStore.saved, QList<int>{1});

    // The first saves only when flushed; stopping it leaves the second listening.
    edit();
    EXPECT_TRUE(awaitTask(first->flush()));
    EXPECT_EQ(store.saved, QList<int>{2});
    first->stop();
    edit();
    advance(800ms);
    EXPECT_EQ(secondStore.saved, (QList<int>{1, 3}));
}

TEST_F(AutoSaverTest, DroppingTheSaverLeavesAHarmlessCallback)
{
    auto saver = makeSaver();
    edit();
    saver.reset();
    advance(5s);
    edit();
    advance(5s);
    EXPECT_EQ(store.attempts, 0);
    EXPECT_EQ(document->annotations().size(), 2);
}
