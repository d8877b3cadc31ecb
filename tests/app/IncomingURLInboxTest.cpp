#include "app/IncomingURLInbox.h"

#include "app/URLRouter.h"
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

TEST(IncomingURLInbox, ConvertsLaunchItemsToURLs)
{
    const QStringList urls = IncomingURLInbox::urlsFor(
        {QStringLiteral("orvelo-desktop://auth-callback?state=s&code=c"), QStringLiteral("--debug"),
         QStringLiteral("/tmp/Shot 1.png"), QStringLiteral("relative.orvcap"),
         QStringLiteral("file:///tmp/a.orvtour")});
    EXPECT_EQ(
        urls,
        (QStringList{
            QStringLiteral("orvelo-desktop://auth-callback?state=s&code=c"),
            QStringLiteral("file:///tmp/Shot%201.png"),
            QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("relative.orvcap")))
                .toString(QUrl::FullyEncoded),
            QStringLiteral("file:///tmp/a.orvtour"),
        }));
}

TEST(IncomingURLInbox, HoldsEverythingUntilTheRouterListensThenPassesItThroughInOrder)
{
    NotificationCenter center;
    IncomingURLInbox inbox(center);
    QList<QStringList> delivered;
    center.observe(URLRouter::openRequestedNotification, &center, [&](const QVariantMap &info) {
        delivered.append(info.value(QStringLiteral("items")).toStringList());
    });

    inbox.receive({QStringLiteral("orvelo-desktop://go#record")});
    inbox.receive({QStringLiteral("/tmp/a.png")});
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(inbox.pendingCount(), 2);

    center.post(URLRouter::readyNotification);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered.first(), (QStringList{QStringLiteral("orvelo-desktop://go#record"),
                                              QStringLiteral("file:///tmp/a.png")}));

    inbox.receive({QStringLiteral("orvelo-desktop://settings")});
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered.last(), QStringList{QStringLiteral("orvelo-desktop://settings")});
    EXPECT_EQ(inbox.pendingCount(), 0);
}
