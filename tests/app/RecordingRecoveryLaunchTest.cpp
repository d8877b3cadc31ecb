// The real executable ended while it records. Killed, the next start files what was
// recorded in "Recordings", says so once, and leaves no temporary folder behind; the
// start after that finds nothing more. Sent SIGTERM, it files the recording itself
// before it ends.

#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "support/RecordedMedia.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <csignal>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

const QByteArray recoveredOne = "Recovered 1 recording from the last session";

class RecordingRecoveryLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && temporary.isValid());
        UserDefaults defaults(home.filePath(s(".config/com.orvelo.capture/defaults.plist")));
        defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
        defaults.set(SettingsKeys::extensionInstallPromptShown, true);
        defaults.set(SettingsKeys::recordingCountdownDuration, qlonglong(0));
        defaults.set(SettingsKeys::captureSaveLocation, saveFolder());
        // Signed in, so the recording shortcut starts a recording.
        defaults.set(SettingsKeys::odooUrl, s("https://erp.example.com"));
        ASSERT_EQ(runTool(s("secret-tool"),
                          {s("store"), s("--label=Orvelo test"), s("service"),
                           s("com.orvelo.Capture"), s("account"), s("odoo_api_key")},
                          "recovery-test-key")
                      .exitCode,
                  0);
    }

    void TearDown() override
    {
        stop();
        runTool(s("secret-tool"), {s("clear"), s("service"), s("com.orvelo.Capture"), s("account"),
                                   s("odoo_api_key")});
    }

    QString saveFolder() const { return home.filePath(s("Captures")); }
    QString recordingsFolder() const { return saveFolder() + s("/Recordings"); }

    QStringList filed() const
    {
        return QDir(recordingsFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The recording folders in the application's own temporary folder.
    QStringList leftOvers() const
    {
        return QDir(temporary.path())
            .entryList({s("orvelo-recording-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    void start()
    {
        output.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("HOME"), home.path());
        env.insert(s("XDG_CONFIG_HOME"), home.filePath(s(".config")));
        env.insert(s("XDG_DATA_HOME"), home.filePath(s(".local/share")));
        env.insert(s("XDG_CACHE_HOME"), home.filePath(s(".cache")));
        // What it leaves there is its own, not what other runs on the machine left.
        env.insert(s("TMPDIR"), temporary.path());
        env.insert(s("QT_LOGGING_RULES"), s("com.orvelo.*=true"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(s(ORVELO_APP_EXECUTABLE));
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(waitForOutput("Launched", 30000)) << output.toStdString();
    }

    bool waitForOutput(const QByteArray &text, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!output.contains(text)) {
            if (waited.elapsed() > timeoutMs || app.state() == QProcess::NotRunning)
                return false;
            app.waitForReadyRead(200);
            output += app.readAll();
            QCoreApplication::processEvents();
        }
        return true;
    }

    void stop()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(app.processId()), SIGTERM);
        if (!app.waitForFinished(15000))
            app.kill();
        output += app.readAll();
    }

    // Ctrl+Shift+9 until the recording's file is there: the shortcut is grabbed a moment
    // after the launch.
    bool startRecording()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            runTool(s("xdotool"), {s("key"), s("ctrl+shift+9")});
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 1500) {
                for (const QString &folder : leftOvers()) {
                    const QDir dir(QDir(temporary.path()).filePath(folder));
                    for (const QFileInfo &file :
                         dir.entryInfoList({s("recording-*.mp4")}, QDir::Files)) {
                        if (file.size() > 0)
                            return true;
                    }
                }
                QTest::qWait(50);
                output += app.readAll();
            }
        }
        return false;
    }

    QTemporaryDir home;
    QTemporaryDir temporary;
    QProcess app;
    QByteArray output;
};

} // namespace

TEST_F(RecordingRecoveryLaunchTest, ARecordingKilledMidwayIsFiledAtTheNextStartAndToldOnce)
{
    // A window changing colour four times a second, so every second of the video differs.
    QWidget changing;
    changing.setGeometry(100, 100, 480, 320);
    changing.setAutoFillBackground(true);
    int turn = 0;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &changing, [&] {
        QPalette palette = changing.palette();
        palette.setColor(QPalette::Window, QColor::fromHsv((turn++ * 47) % 360, 200, 230));
        changing.setPalette(palette);
    });
    repaint.start(250);
    changing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&changing));

    start();
    ASSERT_TRUE(startRecording()) << output.toStdString();
    // About 6 s: the file is written in fragments that end at keyframes 2 s apart, and
    // a kill keeps the whole fragments, so past 6 s at least [0, 4) is on disk (killed
    // just before the 6 s keyframe is written, it is 3.97 s).
    QTest::qWait(6500);
    ::kill(pid_t(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(10000));
    ASSERT_EQ(leftOvers().size(), 1) << "the killed recording left its folder";
    EXPECT_TRUE(filed().isEmpty());

    start();
    ASSERT_TRUE(waitForOutput(recoveredOne, 30000)) << output.toStdString();
    const QStringList files = filed();
    ASSERT_EQ(files.size(), 1);
    const QString path = recordingsFolder() + u'/' + files.first();
    EXPECT_TRUE(files.first().startsWith(s("Recording-")) && files.first().endsWith(s(".mp4")))
        << files.first().toStdString();
    EXPECT_GE(mediaDuration(path), 4.0);
    // ffprobe decodes every frame, to the end, without a complaint.
    const ToolRun decoded =
        runTool(s("ffprobe"),
                {s("-v"), s("error"), s("-count_frames"), s("-select_streams"), s("v:0"),
                 s("-show_entries"), s("stream=nb_read_frames"), s("-of"), s("csv=p=0"), path});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_TRUE(decoded.errors.trimmed().isEmpty()) << decoded.errors.toStdString();
    // Frames come at the grab's pace; at least ten a second were kept.
    EXPECT_GE(decoded.output.trimmed().toInt(), 40) << decoded.output.toStdString();
    EXPECT_TRUE(leftOvers().isEmpty()) << leftOvers().join(u' ').toStdString();
    QTest::qWait(500);
    output += app.readAll();
    EXPECT_EQ(output.count(recoveredOne), 1) << "told once";
    stop();

    // The next start has nothing more to recover.
    start();
    QTest::qWait(3000);
    output += app.readAll();
    EXPECT_FALSE(output.contains("Recovered")) << output.toStdString();
    EXPECT_EQ(filed(), files);
}

TEST_F(RecordingRecoveryLaunchTest, ASignalDuringARecordingFilesItBeforeTheProcessEnds)
{
    // Logging out, or the updater's restart, ends the process with SIGTERM.
    start();
    ASSERT_TRUE(startRecording()) << output.toStdString();
    QTest::qWait(3000);
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    output += app.readAll();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
    const QStringList files = filed();
    ASSERT_EQ(files.size(), 1) << output.toStdString();
    const QString path = recordingsFolder() + u'/' + files.first();
    EXPECT_NEAR(mediaDuration(path), 3.0, 1.0);
    EXPECT_TRUE(leftOvers().isEmpty()) << leftOvers().join(u' ').toStdString();
    EXPECT_FALSE(output.contains("still pending at quit"))
        << "the stop did not finish within the quit's limit";
}
