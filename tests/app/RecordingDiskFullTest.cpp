// The disk under the recording's temporary folder fills up while it records: the running
// application stops, files what was recorded in "Recordings" and says why.

#include "app/MenuActions.h"
#include "app/RunningAppFixture.h"
#include "recording/SmallDisk.h"
#include "screenrecording/RecordingCoordinator.h"
#include "support/BrowserRecorder.h"
#include "support/RecordedMedia.h"
#include "support/Utf8.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

namespace {

// Noise in a window, new every 100 ms: what compresses worst fills a disk soonest.
class Noise : public QWidget
{
public:
    Noise()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(100);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage picture(width() / 4, height() / 4, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = QRandomGenerator::global()->generate();
        }
        QPainter(this).drawImage(rect(), picture);
    }

private:
    QTimer m_timer;
};

struct DiskFullCase
{
    const char *format;
    int megabytes;
};

void PrintTo(const DiskFullCase &c, std::ostream *out)
{
    *out << c.format << " on " << c.megabytes << " MB";
}

// One format per test: filling the disk takes most of a minute on a loaded 2-core machine.
class RecordingDiskFullTest : public RunningAppFixture,
                              public ::testing::WithParamInterface<DiskFullCase>
{
protected:
    RecordingCoordinator &recording() { return delegate->captureServices()->recording(); }
    QString recordingsFolder() const { return home.path() + s("/Captures/Recordings"); }
};

} // namespace

TEST_P(RecordingDiskFullTest, WhatWasRecordedIsFiledAndTheMessageSaysTheDiskIsFull)
{
    const DiskFullCase c = GetParam();
    SmallDisk disk(c.megabytes);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(disk.filePath(QString())));
    const auto restore = qScopeGuard([&] {
        delegate.reset();
        if (savedTemporary.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemporary);
    });

    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    Noise noise;
    noise.setGeometry(40, 40, 640, 480);
    noise.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&noise));

    signIn();
    defaults.set(SettingsKeys::recordingCountdownDuration, qlonglong(0));
    defaults.set(SettingsKeys::recordingDefaultFormat, s(c.format));
    defaults.set(SettingsKeys::captureSaveLocation, home.path() + s("/Captures"));
    launch();
    delegate->captureServices()->menuActions().services().startFullDisplayRecording();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recording().status().state == RecordingState::recording; }, 10000));
    QElapsedTimer recorded;
    recorded.start();
    // It stops by itself once the disk is full.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recording().status().state != RecordingState::recording; }, 60000));
    const double seconds = double(recorded.elapsed()) / 1000.0;
    // The message comes with the filing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return recording().status().state == RecordingState::idle &&
                   recording().lastOutputPath();
        },
        30000));

    const std::optional<QString> message = recording().status().errorMessage;
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->contains(s("disk is full"))) << message->toStdString();
    const QStringList files = QDir(recordingsFolder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << "what was recorded is not in Recordings";
    const QString path = recordingsFolder() + u'/' + files.first();
    EXPECT_TRUE(path.endsWith(u'.' + s(c.format))) << path.toStdString();
    // The filed recording is opened, as after any recording: the opener runs detached and
    // must have run while its stand-in is still the default.
    ASSERT_TRUE(player.waitForURL(1, 30000)) << "the filed recording was not opened";
    EXPECT_EQ(player.files().last(), path);
    if (QString::fromUtf8(c.format) == s("mp4")) {
        EXPECT_NEAR(mediaDuration(path), seconds, 2.0);
    } else {
        const PillowGif gif = readGifWithPillow(path);
        EXPECT_TRUE(gif.readable);
        EXPECT_GE(gif.durationsMs.size(), 2u);
    }
    EXPECT_TRUE(
        QDir(disk.filePath(QString())).entryList({s("orvelo-recording-*")}, QDir::Dirs).isEmpty())
        << "the temporary folder was left on the small disk";
    QDir(home.path() + s("/Captures")).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingDiskFullTest,
                         ::testing::Values(DiskFullCase{"mp4", 3}, DiskFullCase{"gif", 3}),
                         [](const ::testing::TestParamInfo<DiskFullCase> &info) {
                             return std::string(info.param.format);
                         });
