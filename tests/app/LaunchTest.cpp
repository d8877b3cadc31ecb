#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <csignal>

// The real executable under the test session's display: it starts, and it ends
// cleanly (exit status 0, its shutdown logged) however the user quits it.
namespace {

class LaunchTest : public ::testing::Test
{
protected:
    void start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvelo.*=true"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(ORVELO_APP_EXECUTABLE));
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    // Waits until the application has finished starting (its event loop runs).
    void waitUntilLaunched()
    {
        while (!output.contains("Launched")) {
            ASSERT_TRUE(app.waitForReadyRead(30000)) << output.toStdString();
            output += app.readAll();
        }
    }

    void expectCleanExit()
    {
        ASSERT_TRUE(app.waitForFinished(15000)) << output.toStdString();
        output += app.readAll();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("AppDelegate: Quit")) << output.toStdString();
    }

    QProcess app;
    QByteArray output;
};


} // namespace

TEST_F(LaunchTest, QuitsCleanlyOnInterruptAndTerminate)
{
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        output.clear();
        start();
        waitUntilLaunched();
        ::kill(pid_t(app.processId()), signalNumber);
        expectCleanExit();
        EXPECT_TRUE(output.contains("Quitting on signal " + QByteArray::number(signalNumber)));
    }
}

TEST_F(LaunchTest, QuitsCleanlyWhenItsWindowIsClosed)
{
    start();
    waitUntilLaunched();
    // Find the visible window (it may take a moment to be mapped), then ask the
    // window manager to close it as the title bar's close button would.
    QString window;
    for (int attempt = 0; attempt < 100 && window.isEmpty(); ++attempt) {
        const ToolRun search = runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(app.processId()), QStringLiteral("--name"), QStringLiteral("Orvelo Desktop")});
        window = QString::fromLatin1(search.output).split(u'\n').first();
        if (window.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "no visible window";
    ASSERT_EQ(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window})
                  .exitCode,
              0);
    expectCleanExit();
}

TEST_F(LaunchTest, WithoutADisplayItSaysSoInOneLine)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    start(env);
    ASSERT_TRUE(app.waitForFinished(15000));
    const QByteArray said = app.readAll().trimmed();
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(said.count('\n'), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("desktop session")) << said.toStdString();
}

TEST_F(LaunchTest, ASecondLaunchHandsItsLinkToTheFirstAndExits)
{
    start();
    waitUntilLaunched();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvelo.*=true"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(ORVELO_APP_EXECUTABLE), {QStringLiteral("orvelo-desktop://settings")});
    ASSERT_TRUE(second.waitForFinished(30000));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitCode(), 0) << secondOutput.toStdString();
    EXPECT_TRUE(secondOutput.contains("Handed over to the running instance")) << secondOutput.toStdString();

    while (!output.contains("handed over 1 item(s)")) {
        ASSERT_TRUE(app.waitForReadyRead(10000)) << output.toStdString();
        output += app.readAll();
    }

    // Another program of the same user is not heard.
    const ToolRun foreign = runTool(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         QStringLiteral("com.orvelo.capture.Application"), QStringLiteral("--object-path"),
         QStringLiteral("/com/orvelo/capture/Application"), QStringLiteral("--method"),
         QStringLiteral("com.orvelo.capture.Application.Open"), QStringLiteral("['/etc/passwd']")});
    EXPECT_NE(foreign.exitCode, 0);
    EXPECT_TRUE(foreign.errors.contains("AccessDenied")) << foreign.errors.toStdString();

    ::kill(pid_t(app.processId()), SIGTERM);
    expectCleanExit();
    EXPECT_EQ(output.count("handed over"), 1);
}
