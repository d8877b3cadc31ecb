#include "tours/SopPersonalDataCheckQueue.h"

#include "support/AwaitTask.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

TEST(SopPersonalDataCheckQueue, OperationsRunInTheOrderTheyWereQueued)
{
    SopPersonalDataCheckQueue queue;
    QStringList events;
    auto operation = [&events](QString name, std::chrono::milliseconds pause) {
        return [&events, name, pause]() -> QCoro::Task<> {
            events.append(name + s(" starts"));
            co_await QCoro::sleepFor(pause);
            events.append(name + s(" ends"));
        };
    };
    // The first sleeps longest; the third is queued while the second still waits for
    // the first, and must still wait for the second.
    auto first = queue.run(operation(s("first"), 60ms));
    auto second = queue.run(operation(s("second"), 20ms));
    auto third = queue.run(operation(s("third"), 0ms));
    awaitTask(std::move(third));
    EXPECT_EQ(events, (QStringList{s("first starts"), s("first ends"), s("second starts"),
                                   s("second ends"), s("third starts"), s("third ends")}));
}

TEST(SopPersonalDataCheckQueue, FlushesHeldBackDuringACheckAreReturnedOnce)
{
    SopPersonalDataCheckQueue queue;
    QSignalSpy changed(&queue, &SopPersonalDataCheckQueue::checkingChanged);

    EXPECT_FALSE(queue.shouldDeferFlush(s("a"))); // not being checked: not remembered
    queue.addChecking({s("a"), s("b")});
    queue.addChecking({s("a")}); // no change, no notification
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(queue.shouldDeferFlush(s("a")));
    EXPECT_TRUE(queue.shouldDeferFlush(s("a")));

    EXPECT_EQ(queue.end({s("a"), s("b")}), QSet<QString>{s("a")});
    EXPECT_TRUE(queue.checking().isEmpty());
    EXPECT_EQ(changed.count(), 2);
    // Ending shots that were never checked changes nothing but still tells observers.
    EXPECT_TRUE(queue.end({s("x")}).isEmpty());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(queue.shouldDeferFlush(s("a")));
}

TEST(SopPersonalDataCheckQueue, ReplacedImagesRaiseTheirGeneration)
{
    SopPersonalDataCheckQueue queue;
    const QHash<QString, int> before = queue.imageGenerations();
    queue.imageReplaced(s("a"));
    queue.imageReplaced(s("a"));
    EXPECT_EQ(queue.imageGenerations().value(s("a")), before.value(s("a")) + 2);
    EXPECT_EQ(queue.imageGenerations().value(s("b")), 0);
}
