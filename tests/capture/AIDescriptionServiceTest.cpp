#include "capture/AIDescriptionService.h"

#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/RawTcpServer.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString configPath = s("/api/v1/orvelo_capture/config");
const QString captionPath = s("/api/v1/orvelo_capture/caption");

QByteArray config(std::optional<bool> captions)
{
    QByteArray body = R"({"screenshot_interval_seconds": 300, "activity_sync_interval_seconds": 60,
        "idle_threshold_seconds": 300, "screenshot_quality": 80, "blur_screenshots": false)";
    if (captions)
        body += *captions ? R"(, "ai_captions": true)" : R"(, "ai_captions": false)";
    return body + "}";
}

class AIDescriptionServiceTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override { configure(server.url().toString()); }
    void TearDown() override { QTest::qWait(20); }

    void configure(const QString &address)
    {
        defaults.set(SettingsKeys::odooUrl, address);
        settings.setApiKey(s("key-1"));
    }

    std::optional<QString> describe()
    {
        const QImage image = picture;
        return awaitTask(service.describe(image));
    }

    int calls(const QString &path) const
    {
        int n = 0;
        for (const FakeServer::Request &r : server.requests())
            n += r.path == path;
        return n;
    }

    FakeServer server;
    OdooAPIClient api{settings, center};
    FakeClock clock;
    AIDescriptionService service{api, clock};
    QImage picture = [] {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        return image;
    }();
};

} // namespace

TEST(AIDescriptionJpegTest, ImagesAreSentAtMost1568PixelsLong)
{
    struct Row
    {
        QSize in;
        QSize out;
    } rows[] = {{{1568, 1000}, {1568, 1000}}, {{1569, 1000}, {1568, 999}}, {{4000, 3000}, {1568, 1176}},
                {{20, 10}, {20, 10}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(row.in.width()).arg(row.in.height()).toStdString());
        QImage image(row.in, QImage::Format_ARGB32);
        image.fill(QColor(200, 10, 10, 128));
        const auto jpeg = AIDescriptionService::jpegData(image);
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
        EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), row.out);
    }
    EXPECT_FALSE(AIDescriptionService::jpegData(QImage()));
}

TEST_F(AIDescriptionServiceTest, CaptionIsTrimmedAndTheOfferIsRememberedFor900Seconds)
{
    server.on("GET", configPath, FakeServer::Response::json(config(true)));
    server.on("POST", captionPath, FakeServer::Response::json(R"({"caption": "  \n A chart of sales.\n "})"));
    EXPECT_EQ(describe(), s("A chart of sales."));
    EXPECT_EQ(describe(), s("A chart of sales."));
    EXPECT_EQ(calls(configPath), 1);
    EXPECT_EQ(calls(captionPath), 2);

    const auto body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(body.keys(), QStringList{s("image")});
    EXPECT_TRUE(QByteArray::fromBase64(body.value(s("image")).toString().toLatin1()).startsWith("\xff\xd8"));

    clock.advance(900s);
    describe();
    EXPECT_EQ(calls(configPath), 2);
}

TEST_F(AIDescriptionServiceTest, NoCaptionsWhenTheServerDoesNotOfferThem)
{
    struct Row
    {
        const char *name;
        FakeServer::Response answer;
    } rows[] = {
        {"flag absent", FakeServer::Response::json(config(std::nullopt))},
        {"flag false", FakeServer::Response::json(config(false))},
        {"config fails", FakeServer::Response::json("{}", 500)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AIDescriptionService fresh{api, clock};
        server.clearRoutes();
        server.clearRequests();
        server.on("GET", configPath, row.answer);
        server.on("POST", captionPath, FakeServer::Response::json(R"({"caption": "x"})"));
        const QImage image = picture;
        EXPECT_EQ(awaitTask(fresh.describe(image)), std::nullopt);
        // Even once the server recovers, nothing is asked for 900 seconds.
        server.clearRoutes();
        server.on("GET", configPath, FakeServer::Response::json(config(true)));
        clock.advance(899s);
        EXPECT_EQ(awaitTask(fresh.describe(image)), std::nullopt);
        EXPECT_EQ(calls(configPath), 1);
        EXPECT_EQ(calls(captionPath), 0);
        clock.advance(1s);
        server.on("POST", captionPath, FakeServer::Response::json(R"({"caption": "back"})"));
        EXPECT_EQ(awaitTask(fresh.describe(image)), s("back"));
    }
}

TEST_F(AIDescriptionServiceTest, OnlyExactRefusalTextsTurnCaptionsOff)
{
    server.on("GET", configPath, FakeServer::Response::json(config(true)));
    struct Row
    {
        const char *error;
        bool turnsOff;
    } rows[] = {{"portal_user", true}, {"captions_unavailable", true}, {"Portal_user", false},
                {"portal_user_limited", false}, {"quota_exceeded", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.error);
        AIDescriptionService fresh{api, clock};
        server.clearRequests();
        server.clearRoutes();
        server.on("GET", configPath, FakeServer::Response::json(config(true)));
        server.on("POST", captionPath,
                  FakeServer::Response::json(QByteArray(R"({"error": ")") + row.error + R"("})", 403));
        const QImage image = picture;
        EXPECT_EQ(awaitTask(fresh.describe(image)), std::nullopt);
        EXPECT_EQ(awaitTask(fresh.describe(image)), std::nullopt);
        EXPECT_EQ(calls(captionPath), row.turnsOff ? 1 : 2);
        EXPECT_EQ(fresh.available(), std::optional<bool>(!row.turnsOff));
    }
}

TEST_F(AIDescriptionServiceTest, BlankOrMalformedCaptionsGiveNothing)
{
    server.on("GET", configPath, FakeServer::Response::json(config(true)));
    for (const QByteArray &answer : {QByteArray(R"({"caption": "   \n"})"), QByteArray(R"({"caption": 5})"),
                                     QByteArray(R"({"text": "x"})")}) {
        SCOPED_TRACE(answer.constData());
        server.clearRoutes();
        server.on("GET", configPath, FakeServer::Response::json(config(true)));
        server.on("POST", captionPath, FakeServer::Response::json(answer));
        EXPECT_EQ(describe(), std::nullopt);
        EXPECT_EQ(service.available(), std::optional<bool>(true));
    }
}

TEST_F(AIDescriptionServiceTest, AServerThatDoesNotAnswerIsCutOffAfter15SecondsWithoutTurningCaptionsOff)
{
    RawTcpServer silent;
    configure(silent.url(s("http")).toString());
    api.setTimeout(300ms);
    const QImage image = picture;
    QCoro::Task<std::optional<QString>> pending = service.describe(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connectionCount() == 1; }, 5000));
    clock.advance(14s);
    QTest::qWait(20);
    clock.advance(1s);
    EXPECT_EQ(awaitTask(std::move(pending), 2000), std::nullopt);

    // The abandoned configuration call fails later; that is no answer about captions.
    QTest::qWait(600);
    EXPECT_EQ(service.available(), std::nullopt);

    // So the next capture asks the server again.
    QCoro::Task<std::optional<QString>> again = service.describe(image);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.connectionCount() == 2; }, 5000));
    clock.advance(15s);
    EXPECT_EQ(awaitTask(std::move(again), 2000), std::nullopt);
}
