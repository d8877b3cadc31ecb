// The update channel: the resolve rule, the server's answer, and the controller's
// refreshes over a fake fetch and over the loopback server.

#include "api/OdooAPIClient.h"
#include "foundation/OrveloError.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "ui/OVSwitch.h"
#include "ui/SetRow.h"
#include "ui/TokenLabel.h"
#include "updates/UpdateChannel.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateChannelRow.h"

#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

namespace {

using State = UpdateChannelState;
constexpr State stableOff{UpdateChannel::stable, false};
constexpr State stableOn{UpdateChannel::stable, true};
constexpr State previewOn{UpdateChannel::preview, true};

UpdateChannelResponse answer(bool allowed, std::optional<QString> channel = std::nullopt)
{
    UpdateChannelResponse response;
    response.previewAllowed = allowed;
    response.channel = std::move(channel);
    return response;
}

TEST(UpdateChannelResolve, EveryRuleInItsOrder)
{
    struct Case
    {
        const char *name;
        std::optional<UpdateChannelResponse> response;
        std::optional<QString> choice;
        State expected;
    };
    const QString preview = QStringLiteral("preview");
    const Case cases[] = {
        {"no answer, whatever the choice", std::nullopt, preview, stableOff},
        {"not allowed: choice and channel ignored", answer(false, preview), preview, stableOff},
        {"choice with capital, space and line break", answer(true), QStringLiteral(" Preview\n"), previewOn},
        {"choice stable wins over the server's preview", answer(true, preview), QStringLiteral("stable"), stableOn},
        {"empty choice: the server's preview", answer(true, preview), QString(), previewOn},
        {"no choice: the server's preview in capitals", answer(true, QStringLiteral("PREVIEW ")), std::nullopt, previewOn},
        {"unknown choice: the server decides", answer(true, preview), QStringLiteral("beta"), previewOn},
        {"another word from the server", answer(true, QStringLiteral("nightly")), std::nullopt, stableOn},
        {"empty channel from the server", answer(true, QString()), std::nullopt, stableOn},
        {"no channel from the server", answer(true), QString(), stableOn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateChannels::resolve(c.response, c.choice), c.expected);
    }
}

TEST(UpdateChannelResponseDecoding, OnlyAStringChannelIsRequiredToDecode)
{
    const auto decode = [](const char *json) { return decodeJsonRecord<UpdateChannelResponse>(QByteArray(json)); };
    // Without a Boolean permission there is no preview, and no error either.
    EXPECT_EQ(UpdateChannels::resolve(decode(R"({"channel": "preview"})"), std::nullopt), stableOff);
    EXPECT_FALSE(decode(R"({"channel": "preview", "preview_allowed": "true"})").previewAllowed);
    EXPECT_FALSE(decode(R"({"preview_allowed": null})").previewAllowed);
    EXPECT_TRUE(decode(R"({"channel": null, "preview_allowed": true})").previewAllowed);
    EXPECT_FALSE(decode(R"({"channel": null, "preview_allowed": true})").channel.has_value());
    EXPECT_THROW(decode(R"({"channel": 3, "preview_allowed": true})"), OrveloError);
}

// The controller over a fetch the test scripts; counts its calls.
class ChannelControllerTest : public ::testing::Test, protected SettingsHome
{
protected:
    UpdateChannelController::Fetch scripted()
    {
        return [this]() -> QCoro::Task<UpdateChannelResponse> {
            ++fetches;
            const std::optional<UpdateChannelResponse> next = nextAnswer;
            if (!next)
                throw OrveloError(QStringLiteral("unreachable"));
            co_return *next;
        };
    }

    FakeClock clock;
    int fetches = 0;
    std::optional<UpdateChannelResponse> nextAnswer = answer(true);
};

TEST_F(ChannelControllerTest, ApplyingAnEqualStateNeitherSignalsNorLogs)
{
    UpdateChannelController controller(settings, center, clock, scripted());
    QSignalSpy changed(&controller, &UpdateChannelController::stateChanged);
    LogCapture log;
    nextAnswer = answer(false);
    EXPECT_EQ(awaitTask(controller.refresh()), stableOff);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("update channel")));

    nextAnswer = answer(true, QStringLiteral("preview"));
    EXPECT_EQ(awaitTask(controller.refresh()), previewOn);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Following the Preview update channel")));
}

TEST_F(ChannelControllerTest, StartingTwiceGivesOneRefreshOneTimerAndOneObserver)
{
    UpdateChannelController controller(settings, center, clock, scripted());
    const int sleepersBefore = clock.sleeperCount();
    controller.start();
    controller.start();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fetches > 0 && clock.sleeperCount() > sleepersBefore; }, 5000));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(clock.sleeperCount(), sleepersBefore + 1);

    // One observer: a change of connection costs one refresh, not two.
    center.post(SettingsStore::connectionChangedNotification);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetches >= 2; }, 5000));
    EXPECT_EQ(fetches, 2);

    // The day's tick refreshes once and waits for the next day.
    clock.advance(UpdateChannelController::refreshInterval);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fetches >= 3 && clock.sleeperCount() == sleepersBefore + 1; }, 5000));
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(clock.sleeperCount(), sleepersBefore + 1);
}

TEST_F(ChannelControllerTest, AConnectionChangeRefreshesAndAFailureKeepsTheChoice)
{
    UpdateChannelController controller(settings, center, clock, scripted());
    settings.setUpdateChannelChoice(QStringLiteral("preview"));
    controller.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.state() == previewOn; }, 5000));
    ASSERT_EQ(controller.state(), previewOn);

    nextAnswer.reset();
    center.post(SettingsStore::connectionChangedNotification);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.state() == stableOff; }, 5000));
    EXPECT_EQ(controller.state(), stableOff);
    EXPECT_EQ(settings.updateChannelChoice(), QStringLiteral("preview"));

    nextAnswer = answer(true);
    center.post(SettingsStore::connectionChangedNotification);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.state() == previewOn; }, 5000));
    EXPECT_EQ(controller.state(), previewOn);
}

TEST_F(ChannelControllerTest, TheLaterRefreshToEndWins)
{
    // Two refreshes overlap: the first one's answer comes last and stands.
    int calls = 0;
    UpdateChannelController controller(settings, center, clock, [&]() -> QCoro::Task<UpdateChannelResponse> {
        const int call = ++calls;
        if (call == 1) {
            // Waits on the clock, so the second refresh ends before it.
            co_await clock.sleep(std::chrono::seconds(5));
            co_return answer(true, QStringLiteral("preview"));
        }
        co_return answer(true);
    });
    auto slow = controller.refresh();
    EXPECT_EQ(awaitTask(controller.refresh()), stableOn);
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(awaitTask(std::move(slow)), previewOn);
    EXPECT_EQ(controller.state(), previewOn);
}

// Settings pointing at the loopback server, signed in.
class ChannelOverServerTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        keychain.set(QStringLiteral("channel-key"), KeychainStore::apiKeyAccount);
    }

    std::unique_ptr<UpdateChannelController> controller()
    {
        return std::make_unique<UpdateChannelController>(
            settings, center, clock, UpdateChannelController::serverFetch([this] {
                return std::make_unique<OdooAPIClient>(settings, center);
            }));
    }

    FakeServer server;
    FakeClock clock;
};

TEST_F(ChannelOverServerTest, ChoosingPreviewWhileTheServerIsDownStoresItForLater)
{
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString downAddress = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    defaults.set(SettingsKeys::odooUrl, downAddress);

    auto channels = controller();
    EXPECT_EQ(awaitTask(channels->setChannel(UpdateChannel::preview)), stableOff);
    EXPECT_EQ(settings.updateChannelChoice(), QStringLiteral("preview"));

    server.on("GET", UpdateChannels::endpointPath,
              FakeServer::Response::json(R"({"channel": "stable", "preview_allowed": true})"));
    defaults.set(SettingsKeys::odooUrl, server.url().toString());
    EXPECT_EQ(awaitTask(channels->refresh()), previewOn);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("authorization"), QByteArray("Bearer channel-key"));
}

TEST_F(ChannelOverServerTest, AnAnswerThatDoesNotDecodeIsAFailure)
{
    server.on("GET", UpdateChannels::endpointPath,
              FakeServer::Response::json(R"({"channel": "preview", "preview_allowed": true})"));
    auto channels = controller();
    ASSERT_EQ(awaitTask(channels->refresh()), previewOn);

    for (const QByteArray &body : {QByteArray(R"({"channel": 7, "preview_allowed": true})"), QByteArray("not json")}) {
        server.clearRoutes();
        server.on("GET", UpdateChannels::endpointPath, FakeServer::Response::json(body));
        EXPECT_EQ(awaitTask(channels->refresh()), stableOff) << body.constData();
        ASSERT_EQ(awaitTask(channels->setChannel(UpdateChannel::preview)), stableOff);
    }
    server.clearRoutes();
    server.on("GET", UpdateChannels::endpointPath, FakeServer::Response::json("{}", 500));
    EXPECT_EQ(awaitTask(channels->refresh()), stableOff);
}

TEST_F(ChannelOverServerTest, TheRowFollowsTheStateAndItsSwitchStoresTheChoice)
{
    server.on("GET", UpdateChannels::endpointPath, FakeServer::Response::json(R"({"preview_allowed": false})"));
    auto channels = controller();
    UpdateChannelRow row(*channels);
    row.resize(600, 80);
    // The refresh the showing starts has ended, not only reached the server: the later
    // refresh to end wins, so its answer arriving late would undo the one below.
    QSignalSpy ended(channels.get(), &UpdateChannelController::refreshEnded);
    row.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(row.channelName()->text(), QStringLiteral("Stable"));
    EXPECT_EQ(row.row()->label()->text(), UpdateChannelRow::label);
    EXPECT_EQ(row.row()->hint(), nullptr);
    EXPECT_EQ(row.previewSwitch(), nullptr);

    server.clearRoutes();
    server.on("GET", UpdateChannels::endpointPath, FakeServer::Response::json(R"({"preview_allowed": true})"));
    awaitTask(channels->refresh());
    ASSERT_NE(row.previewSwitch(), nullptr);
    EXPECT_EQ(row.previewSwitch()->text(), UpdateChannelRow::switchTitle);
    EXPECT_FALSE(row.previewSwitch()->isChecked());
    ASSERT_NE(row.row()->hint(), nullptr);
    EXPECT_EQ(row.row()->hint()->text(), UpdateChannelRow::previewHint);

    row.previewSwitch()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return channels->state() == previewOn; }));
    EXPECT_EQ(settings.updateChannelChoice(), QStringLiteral("preview"));
    EXPECT_EQ(row.channelName()->text(), QStringLiteral("Preview"));
    EXPECT_TRUE(row.previewSwitch()->isChecked());

    // Shown again: one more refresh.
    const int before = server.requests().size();
    row.hide();
    row.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == before + 1; }));
}

} // namespace
