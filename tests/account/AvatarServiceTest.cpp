#include "account/AvatarService.h"

#include "account/AccountFixture.h"
#include "settings/AccountNotifications.h"
#include "support/FakeServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray png(QColor color)
{
    QImage image(6, 6, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeServer::Response picture(const QByteArray &bytes, int status = 200)
{
    FakeServer::Response response;
    response.status = status;
    response.body = bytes;
    response.contentType = "image/png";
    return response;
}

class AvatarServiceTest : public ::testing::Test, protected AccountFixture
{
protected:
    AvatarServiceTest()
    {
        signIn(server.url().toString() + QStringLiteral("//"), QStringLiteral("key-1"));
    }

    QString cacheFile() const
    {
        return home.dataHome() + QStringLiteral("/OrveloCapture/avatar.img");
    }

    void refreshAndWait(AvatarService &avatar)
    {
        QSignalSpy finished(&avatar, &AvatarService::refreshFinished);
        avatar.refresh();
        ASSERT_TRUE(finished.wait(10000));
    }

    QList<FakeServer::Request> avatarRequests() const { return server.requests(); }

    FakeServer server;
};

} // namespace

TEST_F(AvatarServiceTest, AnswersReplaceKeepOrRemoveThePictureAndItsCacheFile)
{
    const QByteArray first = png(Qt::red);
    {
        AvatarService avatar(settings, center, &network, cacheFile());
        server.on("GET", AvatarService::avatarPath, picture(first));
        refreshAndWait(avatar);
        EXPECT_FALSE(avatar.image().isNull());
        QFile cached(cacheFile());
        ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
        EXPECT_EQ(cached.readAll(), first) << "the server's bytes are cached unchanged";
    }

    const struct
    {
        const char *name;
        FakeServer::Response answer;
        bool keepsPicture;
    } rows[] = {
        {"server error keeps", FakeServer::Response::json("{}", 500), true},
        {"not an image removes", picture("not an image"), false},
        {"no picture removes", picture({}, 204), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new launch starts from the cache file.
        QFile::remove(cacheFile());
        QFile seed(cacheFile());
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(first);
        seed.close();
        AvatarService avatar(settings, center, &network, cacheFile());
        ASSERT_FALSE(avatar.image().isNull());

        server.clearRoutes();
        server.on("GET", AvatarService::avatarPath, row.answer);
        refreshAndWait(avatar);
        EXPECT_EQ(!avatar.image().isNull(), row.keepsPicture);
        EXPECT_EQ(QFile::exists(cacheFile()), row.keepsPicture);
    }
}

TEST_F(AvatarServiceTest, RequestCarriesTheKeyAndAnEncodedDatabaseOnTheTrimmedAddress)
{
    defaults.set(SettingsKeys::odooDb, QStringLiteral("a&b c"));
    AvatarService avatar(settings, center, &network, cacheFile());
    server.on("GET", AvatarService::avatarPath, picture(png(Qt::blue)));
    refreshAndWait(avatar);

    ASSERT_EQ(avatarRequests().size(), 1);
    const FakeServer::Request request = avatarRequests().first();
    EXPECT_EQ(request.path, AvatarService::avatarPath);
    EXPECT_EQ(request.headers.value("authorization"), "Bearer key-1");
    EXPECT_EQ(
        request.query.queryItems(QUrl::FullyDecoded),
        (QList<std::pair<QString, QString>>{{QStringLiteral("db"), QStringLiteral("a&b c")}}));
}

TEST_F(AvatarServiceTest, OverlappingRefreshesShareOneFetch)
{
    AvatarService avatar(settings, center, &network, cacheFile());
    server.on("GET", AvatarService::avatarPath, picture(png(Qt::green)));
    QSignalSpy finished(&avatar, &AvatarService::refreshFinished);
    avatar.refresh();
    avatar.refresh();
    avatar.refresh();
    ASSERT_TRUE(finished.wait(10000));
    QTest::qWait(100);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(avatarRequests().size(), 1);
    EXPECT_FALSE(avatar.image().isNull());
}

TEST_F(AvatarServiceTest, AFetchThatFinishesAfterSignOutOrAServerChangeIsDropped)
{
    server.on("GET", AvatarService::avatarPath, picture(png(Qt::yellow)));
    FakeServer other;
    other.on("GET", AvatarService::avatarPath, picture(png(Qt::black)));

    const struct
    {
        const char *name;
        std::function<void(AvatarService &)> meanwhile;
    } rows[] = {
        {"signed out", [](AvatarService &avatar) { avatar.clear(); }},
        {"another server",
         [&](AvatarService &) { defaults.set(SettingsKeys::odooUrl, other.url().toString()); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        QFile::remove(cacheFile());
        AvatarService avatar(settings, center, &network, cacheFile());
        QSignalSpy finished(&avatar, &AvatarService::refreshFinished);
        avatar.refresh();
        row.meanwhile(avatar);
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_TRUE(avatar.image().isNull());
        EXPECT_FALSE(QFile::exists(cacheFile()));

        // A refresh for the new connection is not swallowed by the dropped one.
        refreshAndWait(avatar);
        EXPECT_FALSE(avatar.image().isNull());
    }
}

TEST_F(AvatarServiceTest, ALoginBounceReportsTheRefusedKey)
{
    server.on("GET", AvatarService::avatarPath,
              FakeServer::Response::redirect(QStringLiteral("/web/login?redirect=%2Fme")));
    server.on("GET", QStringLiteral("/web/login"),
              FakeServer::Response::json("<html>login</html>"));
    AvatarService avatar(settings, center, &network, cacheFile());
    int rejected = 0;
    center.observe(AccountNotifications::authRejected, &center,
                   [&](const QVariantMap &) { ++rejected; });

    refreshAndWait(avatar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rejected > 0; }, 5000));
    EXPECT_EQ(rejected, 1);
    EXPECT_FALSE(gate.isLoggedIn()) << "the gate signs out on the refusal";
}

TEST_F(AvatarServiceTest, ARefreshForAnotherServerDoesNotJoinTheFetchUnderWay)
{
    server.on("GET", AvatarService::avatarPath, picture(png(Qt::yellow)));
    FakeServer other;
    other.on("GET", AvatarService::avatarPath, picture(png(Qt::black)));
    AvatarService avatar(settings, center, &network, cacheFile());
    QSignalSpy finished(&avatar, &AvatarService::refreshFinished);

    avatar.refresh();
    defaults.set(SettingsKeys::odooUrl, other.url().toString());
    avatar.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));

    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(other.requests().size(), 1);
    ASSERT_FALSE(avatar.image().isNull());
    EXPECT_EQ(avatar.image().pixelColor(0, 0), QColor(Qt::black))
        << "the first server's picture was dropped";
}
