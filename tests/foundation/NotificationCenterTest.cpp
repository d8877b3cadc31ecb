#include "foundation/NotificationCenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// Whether a name has observers follows the observers' lives, whichever of them and the
// centre goes first; the centre may observe itself.
TEST(NotificationCenter, KnowsWhetherANameIsObservedForAsLongAsItsObserversLive)
{
    const QString name = QStringLiteral("com.orvelo.capture.test");
    auto center = std::make_unique<NotificationCenter>();
    QSignalSpy changes(center.get(), &NotificationCenter::observersChanged);
    EXPECT_FALSE(center->hasObservers(name));

    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    int heard = 0;
    center->observe(name, first.get(), [&](const QVariantMap &) { ++heard; });
    center->observe(name, second.get(), [&](const QVariantMap &) { ++heard; });
    EXPECT_TRUE(center->hasObservers(name));
    EXPECT_EQ(changes.count(), 1); // the first observer only
    center->post(name);
    EXPECT_EQ(heard, 2);

    first.reset();
    EXPECT_TRUE(center->hasObservers(name));
    second.reset();
    EXPECT_FALSE(center->hasObservers(name));
    EXPECT_EQ(changes.count(), 2);

    // An observer that outlives the centre, and the centre as its own observer.
    auto survivor = std::make_unique<QObject>();
    center->observe(name, survivor.get(), [](const QVariantMap &) {});
    center->observe(name, center.get(), [](const QVariantMap &) {});
    center.reset();
    survivor.reset();
}
