// The framing of the real executable in the host role, as a browser starts it: what
// each length prefix does, the order of handling, and where everything but frames
// goes.

#include "HostSession.h"

#include "support/BusMonitor.h"

#include <QFileInfo>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

// The application is another executable: the test's own bus connections refuse its
// signals, so the bus is read with dbus-monitor.
class HostExecutable : public HostSession
{
protected:
    std::unique_ptr<NativeMessagingPort> startApp(const QStringList &arguments = {builtInOrigin()})
    {
        monitor = std::make_unique<BusMonitor>();
        auto port = std::make_unique<NativeMessagingPort>(s(ORVELO_APP_EXECUTABLE), arguments);
        EXPECT_TRUE(monitor->waitFor(s("extensionActivity"), s("alive"))) << port->standardError().constData();
        return port;
    }

    std::unique_ptr<BusMonitor> monitor;
};

} // namespace

TEST_F(HostExecutable, EachLengthPrefixIsHandledOrEndsTheHostCleanlyWithOneInactive)
{
    // The largest frame a browser may send: 2^24 - 1 bytes, padded JSON.
    QByteArray largest = QByteArray(R"({"type":"request_activity_level"})");
    largest += QByteArray(0xFFFFFF - largest.size(), ' ');
    struct Row
    {
        const char *name;
        QByteArray input;
        bool handled;
    };
    const QList<Row> rows{
        {"length 0", bytes({0, 0, 0, 0}), false},
        {"length 2^24", bytes({0, 0, 0, 1}) + QByteArray(64, ' '), false},
        {"length 2^24 - 1", bytes({0xFF, 0xFF, 0xFF, 0}) + largest, true},
        {"input ends in the length", bytes({40, 0}), false},
        {"input ends in the body", bytes({40, 0, 0, 0}) + QByteArray(R"({"type":"request_activ)"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto port = startApp();
        port->sendRaw(row.input);
        if (row.handled) {
            EXPECT_EQ(port->next(20000), json(R"({"type":"activity_level_response","activity_level":0})"));
        }
        port->closeInput();
        ASSERT_TRUE(port->waitForExit(20000));
        EXPECT_EQ(port->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(port->exitCode(), 0);
        EXPECT_FALSE(port->nextFrame(0));
        EXPECT_TRUE(port->pendingBytes().isEmpty());
        EXPECT_TRUE(monitor->waitFor(s("extensionActivity"), s("inactive")));
        QTest::qWait(200);
        EXPECT_EQ(monitor->count(s("extensionActivity"), s("inactive")), 1);
        // A bad length ends the input like a closed pipe, and says so in the same words.
        EXPECT_EQ(port->standardError().count("stdin closed, stopping native messaging host"), 1)
            << port->standardError().constData();
    }
}

TEST_F(HostExecutable, TwoFramesInOneWriteAreHandledInOrderTheSecondAfterTheFirst)
{
    signIn();
    const auto port = startApp();
    // The screenshot takes a capture and an encoding; the activity level answers at once,
    // so it could only overtake if both were handled together.
    port->sendRaw(NativeMessagingPort::frame(R"({"type":"request_screenshot"})") +
                  NativeMessagingPort::frame(R"({"type":"request_activity_level"})"));
    const std::optional<QJsonObject> first = port->next(20000);
    const std::optional<QJsonObject> second = port->next(20000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value(s("type")), s("screenshot_response"));
    EXPECT_TRUE(first->contains(s("image")));
    EXPECT_EQ(second->value(s("type")), s("activity_level_response"));
}

TEST_F(HostExecutable, StandardOutputCarriesFramesOnlyAndAGoneReaderDoesNotCrashIt)
{
    const auto port = startApp();
    // Whatever the process writes to fd 1 after the start goes to standard error.
    const QString fds = s("/proc/%1/fd/").arg(port->pid());
    EXPECT_EQ(QFileInfo(fds + s("1")).symLinkTarget(), QFileInfo(fds + s("2")).symLinkTarget());

    port->closeOutputReader();
    for (int i = 0; i < 5; ++i)
        port->send(json(R"({"type":"request_activity_level"})"));
    QTest::qWait(300);
    port->closeInput();
    ASSERT_TRUE(port->waitForExit(20000));
    EXPECT_EQ(port->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(port->exitCode(), 0);
}

// A browser starts a host for every connection: it answers without what only drawing
// or the GUI's features need: Qt's OpenGL integration (which WebEngine's library asks
// for) and the modules.
TEST_F(HostExecutable, TheHostAnswersWithoutOpenGLOrTheFeatureModules)
{
    // The suite's own switch would hide the host's: the host starts as a browser starts it.
    const QByteArray suiteSetting = qgetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("QT_XCB_GL_INTEGRATION");
    const auto port = startApp();
    qputenv("QT_XCB_GL_INTEGRATION", suiteSetting);
    port->send(json(R"({"type":"request_connection"})"));
    ASSERT_TRUE(port->next(20000).has_value());

    QFile maps(s("/proc/%1/maps").arg(port->pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char *library :
         {"glx-integration", "libOrveloMedia", "libOrveloTextReader", "libOrveloHeic"})
        EXPECT_FALSE(mapped.contains(library)) << library << " is loaded in the host";
    port->closeInput();
    ASSERT_TRUE(port->waitForExit(20000));
}
