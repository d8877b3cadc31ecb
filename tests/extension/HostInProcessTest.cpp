// The host inside the test process, on pipes of its own, for what needs a fake
// clock, a fake screen or counted input: the writer under load, screenshots that
// must be made smaller, the dictation start timer and the activity level.

#include "extension/NativeMessage.h"
#include "extension/NativeMessagingHost.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeInputEventSource.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"
#include "support/Utf8.h"
#include "tracking/ActivityMonitor.h"
#include "tracking/ScreenCaptureManager.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QByteArray message(const char *text)
{
    return QByteArray(text);
}

class InProcessHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe(m_input), 0);
        ASSERT_EQ(::pipe(m_output), 0);
        NativeMessagingHost::Dependencies dependencies;
        dependencies.distributed = &distributed;
        dependencies.defaults = &defaults;
        dependencies.keychain = &keychain;
        dependencies.screenCapture = &capture;
        dependencies.activity = &activity;
        dependencies.network = &network;
        dependencies.clock = &clock;
        dependencies.arguments = {s("chrome-extension://kplbmadgfljmppdpfafmfmdkijpinjhh/")};
        dependencies.inputFd = m_input[0];
        dependencies.outputFd = m_output[1];
        host = std::make_unique<NativeMessagingHost>(std::move(dependencies));
    }

    void TearDown() override
    {
        host.reset();
        for (int fd : {m_input[0], m_input[1], m_output[0], m_output[1]})
            ::close(fd);
        QDBusConnection::disconnectFromBus(busName);
    }

    void signIn()
    {
        defaults.set(SettingsKeys::odooUrl, s("https://erp.example.com"));
        defaults.set(SettingsKeys::connectedUserName, s("Dana"));
        keychain.set(s("key"), KeychainStore::apiKeyAccount);
    }

    void handle(const QByteArray &bytes) { awaitTask(host->handleMessage(bytes)); }

    // The next frame the host wrote, waiting up to `timeoutMs` while the event loop runs.
    std::optional<QByteArray> nextFrame(int timeoutMs = 5000)
    {
        const auto readExactly = [this, timeoutMs](qsizetype count) -> std::optional<QByteArray> {
            QByteArray bytes;
            QElapsedTimer waited;
            waited.start();
            while (bytes.size() < count) {
                pollfd ready{m_output[0], POLLIN, 0};
                if (::poll(&ready, 1, 10) == 1) {
                    QByteArray chunk(count - bytes.size(), Qt::Uninitialized);
                    const ssize_t got = ::read(m_output[0], chunk.data(), size_t(chunk.size()));
                    if (got <= 0)
                        return std::nullopt;
                    bytes += chunk.left(got);
                    continue;
                }
                QCoreApplication::processEvents();
                if (waited.elapsed() > timeoutMs)
                    return std::nullopt;
            }
            return bytes;
        };
        const std::optional<QByteArray> header = readExactly(4);
        if (!header)
            return std::nullopt;
        return readExactly(qsizetype(NativeMessage::lengthFromPrefix(header->constData())));
    }

    std::optional<QJsonObject> next(int timeoutMs = 5000)
    {
        const std::optional<QByteArray> frame = nextFrame(timeoutMs);
        if (!frame)
            return std::nullopt;
        return QJsonDocument::fromJson(*frame).object();
    }

    static inline const QString busName = QStringLiteral("in-process-host");
    TempHome home;
    UserDefaults defaults{UserDefaults::standardFilePath()};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
    FakeClock clock;
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    ScreenCaptureManager capture{[screen = screen] { return screen; }, settings, clock};
    FakeInputEventSource input;
    ActivityMonitor activity{input, clock};
    DistributedNotificationCenter distributed{QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName)};
    QNetworkAccessManager network;
    std::unique_ptr<NativeMessagingHost> host;
    int m_input[2] = {-1, -1};
    int m_output[2] = {-1, -1};
};

} // namespace

TEST_F(InProcessHost, FramesFromManyThreadsArriveWholeAndCountedInEachThreadsOrder)
{
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                host->sendResponse({{s("type"), s("probe")},
                                    {s("thread"), t},
                                    {s("i"), i},
                                    {s("pad"), QString(QRandomGenerator::global()->bounded(1, 3000), u'x')}});
            }
        });
    }
    std::vector<int> nextIndex(threads, 0);
    for (int received = 0; received < threads * perThread; ++received) {
        const std::optional<QJsonObject> frame = next();
        ASSERT_TRUE(frame) << "after " << received << " frames";
        const int thread = frame->value(s("thread")).toInt();
        ASSERT_EQ(frame->value(s("i")).toInt(), nextIndex[thread]++);
    }
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_FALSE(nextFrame(200));
}

TEST_F(InProcessHost, SignedOutNoScreenshotIsTaken)
{
    screen->content.displays = {{1, s("Main"), QRect(0, 0, 800, 600), true}};
    handle(message(R"({"type":"request_screenshot"})"));
    EXPECT_EQ(next(), (QJsonObject{{s("type"), s("screenshot_response")}, {s("error"), s("not_connected")}}));
    EXPECT_EQ(screen->displayCaptures.load(), 0);
    signIn();
    handle(message(R"({"type":"request_screenshot"})"));
    EXPECT_TRUE(next()->contains(s("image")));
    EXPECT_EQ(screen->displayCaptures.load(), 1);
}

TEST_F(InProcessHost, AScreenshotAboveTheFrameLimitIsEncodedSmallerUntilItFits)
{
    signIn();
    defaults.set(SettingsKeys::screenshotQuality, qlonglong(100));
    screen->content.displays = {{1, s("Big"), QRect(0, 0, 3840, 2160), true}};
    QImage noise(3840, 2160, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | random->generate();
    }
    screen->displayPicture = noise;

    handle(message(R"({"type":"request_screenshot"})"));
    const std::optional<QByteArray> frame = nextFrame(20000);
    ASSERT_TRUE(frame);
    EXPECT_LE(frame->size(), 1024 * 1024);
    const QJsonObject answer = QJsonDocument::fromJson(*frame).object();
    const QImage image = QImage::fromData(QByteArray::fromBase64(answer.value(s("image")).toString().toLatin1()), "JPEG");
    ASSERT_FALSE(image.isNull()) << frame->left(200).constData();
    // Still the whole screen, only coarser.
    EXPECT_NEAR(double(image.width()) / image.height(), 16.0 / 9.0, 0.01);
}

TEST_F(InProcessHost, TheActivityLevelIsTheCountSinceTheLastRequest)
{
    activity.start();
    const auto keyPresses = [this](int count) {
        for (int i = 0; i < count; ++i)
            input.send(InputEvent{InputEvent::Kind::KeyPress, 38, false, quint32(i)});
    };
    const QList<std::pair<int, int>> rows{{150, 50}, {2, 0}, {300, 100}, {0, 0}, {450, 100}};
    for (const auto &[events, level] : rows) {
        SCOPED_TRACE(events);
        keyPresses(events);
        handle(message(R"({"type":"request_activity_level"})"));
        EXPECT_EQ(next(), (QJsonObject{{s("type"), s("activity_level_response")}, {s("activity_level"), level}}));
    }
}

TEST_F(InProcessHost, ADictationStartNobodyAcknowledgesEndsInOneErrorAfterSixTenths)
{
    host->start();
    const QJsonObject error{{s("type"), s("dictation_error")}, {s("error"), s("gui_not_running")}};
    // Only after the whole 0.6 seconds.
    handle(message(R"({"type":"start_dictation","lang":"de-DE"})"));
    clock.advance(599ms);
    EXPECT_FALSE(nextFrame(100));
    clock.advance(1ms);
    EXPECT_EQ(next(), error);

    // A second start within the wait replaces the first: one error.
    handle(message(R"({"type":"start_dictation"})"));
    clock.advance(400ms);
    handle(message(R"({"type":"start_dictation"})"));
    clock.advance(400ms);
    EXPECT_FALSE(nextFrame(100));
    clock.advance(200ms);
    EXPECT_EQ(next(), error);
    clock.advance(2s);
    EXPECT_FALSE(nextFrame(100));

    // A stop cancels it, and so does the GUI's acknowledgement.
    handle(message(R"({"type":"start_dictation"})"));
    handle(message(R"({"type":"stop_dictation"})"));
    clock.advance(1s);
    EXPECT_FALSE(nextFrame(100));

    DistributedNotificationCenter gui;
    handle(message(R"({"type":"start_dictation"})"));
    gui.post(DistributedNotificationCenter::namePrefix + s("dictationStarted"));
    // The acknowledgement travels through the bus daemon first.
    QTest::qWait(300);
    clock.advance(1s);
    EXPECT_FALSE(nextFrame(100));
}
