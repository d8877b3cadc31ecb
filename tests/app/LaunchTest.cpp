#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QThread>

#include "settings/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

// The real executable under the test session's display: it starts, and it ends
// cleanly (exit status 0, its shutdown logged) however the user quits it.
namespace {

class LaunchTest : public ::testing::Test
{
protected:
    // Each launch gets a home of its own; unless told otherwise the terms were
    // accepted there before.
    QProcessEnvironment homeEnvironment(bool termsAccepted = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        if (termsAccepted)
            defaults().set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
        // No extension offer box in a launch that outlives its 10-second wait.
        defaults().set(SettingsKeys::extensionInstallPromptShown, true);
        return env;
    }

    UserDefaults defaults() const
    {
        return UserDefaults(home.filePath(QStringLiteral(".config/com.orvelo.capture/defaults.plist")));
    }

    void start() { start(homeEnvironment()); }

    void start(const QProcessEnvironment &environment,
               const QString &executable = QStringLiteral(ORVELO_APP_EXECUTABLE))
    {
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvelo.*=true"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(executable);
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

    // The id of the launched process's visible top-level window whose title matches
    // `title`, waiting for it to be mapped. Only windows the window manager manages
    // count: the tray icon's window carries the same title but is embedded in the tray.
    QString visibleWindow(const QString &title)
    {
        const QRegularExpression pattern(title);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // "<id> <desktop> <pid> <host> <title>" per managed window.
            const ToolRun managed = runTool(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")});
            for (const QString &line : QString::fromUtf8(managed.output).split(u'\n', Qt::SkipEmptyParts)) {
                const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
                if (fields.size() < 4 || fields[2].toLongLong() != app.processId())
                    continue;
                const QString windowTitle = line.section(u' ', 4, -1, QString::SectionSkipEmpty);
                const QString window = QString::number(fields[0].toULongLong(nullptr, 16));
                if (pattern.match(windowTitle).hasMatch() && isViewable(window))
                    return window;
            }
            QThread::msleep(100);
        }
        return {};
    }

    static bool isViewable(const QString &window)
    {
        const ToolRun info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        return info.exitCode == 0 && info.output.contains("Map State: IsViewable");
    }

    // The size of a window as the X server has it.
    QSize windowSize(const QString &window)
    {
        const ToolRun geometry =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
        const QString text = QString::fromLatin1(geometry.output);
        const qsizetype at = text.indexOf(QStringLiteral("Geometry: "));
        if (at < 0)
            return {};
        const QStringList parts = text.mid(at + 10).section(u'\n', 0, 0).split(u'x');
        return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
    }

    QTemporaryDir home;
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

TEST_F(LaunchTest, ClosingItsWindowLeavesItInTheTrayUntilAskedToQuit)
{
    start();
    waitUntilLaunched();
    // Ask the window manager to close it as the title bar's close button would.
    const QString window = visibleWindow(QStringLiteral("Orvelo Desktop"));
    ASSERT_FALSE(window.isEmpty()) << "no visible window";
    ASSERT_EQ(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window})
                  .exitCode,
              0);
    // The session has a tray, so the tray icon is the way back: the process stays.
    EXPECT_FALSE(app.waitForFinished(2000)) << app.readAll().toStdString();
    ::kill(pid_t(app.processId()), SIGTERM);
    expectCleanExit();
}

// FFmpeg, Tesseract, libheif and the speech decoder come with the first recording, text
// recognition, HEIC export or dictation, not with the start; nor do Qt's image plugins,
// which the style's own menu bar arrows used to pull in with the main window; and an
// installation whose modules are missing still starts.
TEST_F(LaunchTest, ItStartsWithoutItsHeavyLibrariesAndWithoutItsModules)
{
    QTemporaryDir install;
    const QString copied = install.filePath(QStringLiteral("bin/OrveloCapture"));
    ASSERT_TRUE(QDir().mkpath(install.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELO_APP_EXECUTABLE), copied));
    const struct Row
    {
        const char *name;
        QString executable;
    } rows[] = {{"built", QStringLiteral(ORVELO_APP_EXECUTABLE)}, {"no modules folder", copied}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        output.clear();
        start(homeEnvironment(), row.executable);
        waitUntilLaunched();
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char *library :
             {"libavcodec", "libavformat", "libtesseract", "liblept", "libheif", "libpocketsphinx",
              "libsphinxbase", "liblapack", "libgfortran", "libOrveloMedia", "libOrveloTextReader",
              "libOrveloHeic", "libOrveloPulse", "libOrveloSpeech", "libOrveloMultimedia",
              "libQt6Multimedia", "libpulse", "libsndfile", "/imageformats/"})
            EXPECT_FALSE(mapped.contains(library)) << library << " was loaded at start";
        ::kill(pid_t(app.processId()), SIGTERM);
        expectCleanExit();
    }
}

// The executable of an AppImage runs from a mount that is gone once it exits: what
// others start later (a browser the host, the desktop the launcher) must name the
// AppImage file itself.
TEST_F(LaunchTest, UnderAnAppImageTheManifestAndTheLauncherNameTheAppImage)
{
    QProcessEnvironment env = homeEnvironment();
    const QString appImage = home.filePath(QStringLiteral("Applications/Orvelo_Desktop.AppImage"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(appImage).path()));
    {
        QFile file(appImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stands for the AppImage");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/chromium"))));
    env.insert(QStringLiteral("APPIMAGE"), appImage);
    start(env);
    waitUntilLaunched();

    const QString manifest = home.filePath(
        QStringLiteral(".config/chromium/NativeMessagingHosts/com.orvelo.capture.json"));
    const QString launcher =
        home.filePath(QStringLiteral(".local/share/applications/com.orvelo.capture.desktop"));
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QElapsedTimer waited;
    waited.start();
    while ((read(manifest).isEmpty() || read(launcher).isEmpty()) && waited.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_EQ(
        QJsonDocument::fromJson(read(manifest)).object().value(QStringLiteral("path")).toString(),
        appImage);
    EXPECT_TRUE(read(launcher).contains("\nExec=" + appImage.toUtf8() + " %U\n"))
        << read(launcher).toStdString();
    ::kill(pid_t(app.processId()), SIGTERM);
    expectCleanExit();
}

TEST_F(LaunchTest, WithoutADisplayItSaysSoInOneLine)
{
    QProcessEnvironment env = homeEnvironment();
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
    QProcessEnvironment env = homeEnvironment();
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

TEST_F(LaunchTest, ALinkOpenedWithXdgOpenOnADesktopItDoesNotKnowReachesTheRunningInstance)
{
    // The session names no desktop, so xdg-open reads the launcher's Exec line itself.
    start();
    waitUntilLaunched();
    QProcessEnvironment env = homeEnvironment();
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DESKTOP_SESSION"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvelo.*=true"));
    QProcess opener;
    opener.setProcessEnvironment(env);
    opener.setProcessChannelMode(QProcess::MergedChannels);
    opener.start(QStringLiteral("xdg-open"), {QStringLiteral("orvelo-desktop://settings")});
    ASSERT_TRUE(opener.waitForFinished(30000));
    const QByteArray said = opener.readAll();
    EXPECT_EQ(opener.exitCode(), 0) << said.toStdString();

    while (!output.contains("handed over 1 item(s)")) {
        ASSERT_TRUE(app.waitForReadyRead(10000)) << output.toStdString() << said.toStdString();
        output += app.readAll();
    }
    ::kill(pid_t(app.processId()), SIGTERM);
    expectCleanExit();
}

TEST_F(LaunchTest, ADamagedDocumentHandedToTheRunningInstanceLeavesOneInstanceAndOneAlert)
{
    // Signed in, so the file is opened at once rather than kept for after sign-in.
    defaults().set(SettingsKeys::odooUrl, QStringLiteral("https://erp.example.com"));
    ASSERT_EQ(runTool(QStringLiteral("secret-tool"),
                      {QStringLiteral("store"), QStringLiteral("--label=Orvelo test"), QStringLiteral("service"),
                       QStringLiteral("com.orvelo.Capture"), QStringLiteral("account"), QStringLiteral("odoo_api_key")},
                      "launch-test-key")
                  .exitCode,
              0);
    const auto forgetKey = qScopeGuard([] {
        runTool(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("service"),
                                                QStringLiteral("com.orvelo.Capture"), QStringLiteral("account"),
                                                QStringLiteral("odoo_api_key")});
    });
    const QString damaged = home.filePath(QStringLiteral("damaged.orvcap"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bplist00 not really");
    file.close();

    start();
    waitUntilLaunched();
    QProcessEnvironment env = homeEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvelo.*=true"));
    for (int launch = 0; launch < 2; ++launch) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer answered;
        answered.start();
        second.start(QStringLiteral(ORVELO_APP_EXECUTABLE), {damaged});
        ASSERT_TRUE(second.waitForFinished(30000));
        const QByteArray said = second.readAll();
        EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("Handed over to the running instance")) << said.toStdString();
        EXPECT_LT(answered.elapsed(), 8000);
    }
    // The running instance says why the file did not open, in one alert per file.
    int alerts = 0;
    for (int attempt = 0; attempt < 50 && alerts == 0; ++attempt) {
        const ToolRun managed = runTool(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")});
        for (const QString &line : QString::fromUtf8(managed.output).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            if (fields.size() >= 4 && fields[2].toLongLong() == app.processId() &&
                line.contains(QStringLiteral("Could not open file")))
                ++alerts;
        }
        QThread::msleep(100);
    }
    EXPECT_GE(alerts, 1);
    EXPECT_FALSE(app.waitForFinished(200)); // still the one instance, still running
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15000));
}

TEST_F(LaunchTest, AFreshHomeShowsTheTermsAndReturnAccepts)
{
    start(homeEnvironment(false));
    const QString terms = visibleWindow(QStringLiteral("Orvelo Desktop — Terms & Conditions"));
    ASSERT_FALSE(terms.isEmpty()) << output.toStdString();
    EXPECT_FALSE(defaults().contains(SettingsKeys::termsAcceptedVersion));

    ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), terms,
                       QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")})
                  .exitCode,
              0);
    waitUntilLaunched();
    EXPECT_EQ(defaults().integer(SettingsKeys::termsAcceptedVersion), 1);

    // The main window follows, at its opening size.
    const QString main = visibleWindow(QStringLiteral("^Orvelo Desktop$"));
    ASSERT_FALSE(main.isEmpty()) << output.toStdString();
    const QSize size = windowSize(main);
    EXPECT_GE(size.width(), 900) << size.width() << "x" << size.height();
    EXPECT_GE(size.height(), 500) << size.width() << "x" << size.height();
    EXPECT_TRUE(output.contains("Main window opened on \"screenshot\"")) << output.toStdString();
    ::kill(pid_t(app.processId()), SIGTERM);
    expectCleanExit();
}

TEST_F(LaunchTest, EscapeAtTheTermsQuits)
{
    start(homeEnvironment(false));
    const QString terms = visibleWindow(QStringLiteral("Orvelo Desktop — Terms & Conditions"));
    ASSERT_FALSE(terms.isEmpty()) << output.toStdString();
    ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), terms,
                       QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")})
                  .exitCode,
              0);
    expectCleanExit();
    EXPECT_TRUE(output.contains("Terms & Conditions declined")) << output.toStdString();
    EXPECT_FALSE(defaults().contains(SettingsKeys::termsAcceptedVersion));
}
