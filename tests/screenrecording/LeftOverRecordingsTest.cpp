// What an earlier run left of its recordings, as the next start finds it: which folders
// are examined, what is filed under which name, what is removed and what is left alone.

#include "screenrecording/LeftOverRecordings.h"

#include "recording/RecordingHistory.h"
#include "support/RecordedMedia.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>
#include <optional>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

// Makes an MP4 of `seconds` written in fragments as a recording writes it, then cut
// off after `keep` of its bytes as a kill leaves it.
bool writeFragmentedMp4(const QString &path, int seconds, double keep = 1.0)
{
    const ToolRun made =
        runTool(s("ffmpeg"), {s("-v"), s("error"), s("-f"), s("lavfi"), s("-i"),
                              s("testsrc=size=320x240:rate=30:duration=%1").arg(seconds), s("-c:v"),
                              s("libx264"), s("-g"), s("30"), s("-movflags"),
                              s("frag_keyframe+empty_moov+default_base_moof"), path});
    if (made.exitCode != 0)
        return false;
    QFile file(path);
    return file.resize(qint64(double(file.size()) * keep));
}

class LeftOverRecordingsTest : public ::testing::Test
{
protected:
    QString folder(const char *name)
    {
        const QString path = temporary.filePath(s(name));
        QDir().mkpath(path);
        return path;
    }

    QStringList filed() const
    {
        return QDir(recordings.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A folder looks as one a killed recording left once its lock names a gone process.
    static void leaveDeadLock(const QString &folder)
    {
        QFile lock(QDir(folder).filePath(LeftOverRecordings::lockFileName));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // No process of this number runs: above the kernel's limit.
        lock.write("99999999\nOrveloCapture\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }

    static void age(const QString &path, int seconds)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                         QFileDevice::FileModificationTime);
    }

    QTemporaryDir temporary;
    QTemporaryDir recordings;
};

} // namespace

TEST_F(LeftOverRecordingsTest, APlayableLeftOverIsFiledUnderItsStartAndItsFolderGoes)
{
    const QString killed = folder("orvelo-recording-AbC123");
    const QString source = killed + s("/recording-2026-03-01T09-15-30Z.mp4");
    ASSERT_TRUE(writeFragmentedMp4(source, 4, 0.8));
    leaveDeadLock(killed);

    const LeftOverRecordings::Outcome outcome =
        LeftOverRecordings::recover(temporary.path(), recordings.path());
    const QString expected =
        RecordingHistory::datedBaseName(QDateTime(QDate(2026, 3, 1), QTime(9, 15, 30), Qt::UTC)) +
        s(".mp4");
    ASSERT_EQ(filed(), QStringList{expected});
    EXPECT_EQ(outcome.filed, QStringList{recordings.filePath(expected)});
    EXPECT_EQ(outcome.removed, 0);
    EXPECT_GT(mediaDuration(recordings.filePath(expected)), 1.5);
    EXPECT_FALSE(QFileInfo::exists(killed));

    // The same start once more (a second left-over of that second) takes the next name.
    const QString again = folder("orvelo-recording-DeF456");
    ASSERT_TRUE(writeFragmentedMp4(again + s("/recording-2026-03-01T09-15-30Z.mp4"), 3));
    leaveDeadLock(again);
    LeftOverRecordings::recover(temporary.path(), recordings.path());
    EXPECT_EQ(filed().size(), 2);
    EXPECT_TRUE(filed().contains(
        RecordingHistory::datedBaseName(QDateTime(QDate(2026, 3, 1), QTime(9, 15, 30), Qt::UTC)) +
        s(" 2.mp4")));
}

TEST_F(LeftOverRecordingsTest, WhatCannotBeReadIsRemovedAndWhatRunsOrIsNewIsLeftAlone)
{
    const QString unreadable = folder("orvelo-recording-junk01");
    QFile junk(unreadable + s("/recording-2026-03-01T09-00-00Z.mp4"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, '\x42'));
    junk.close();
    leaveDeadLock(unreadable);

    // A recording running now, in this process as in another instance.
    const QString running = folder("orvelo-recording-live01");
    ASSERT_TRUE(writeFragmentedMp4(running + s("/recording-2026-03-01T10-00-00Z.mp4"), 2));
    QLockFile held(QDir(running).filePath(LeftOverRecordings::lockFileName));
    ASSERT_TRUE(held.tryLock(0));
    // Held for long: only a gone process makes a lock stale.
    age(QDir(running).filePath(LeftOverRecordings::lockFileName), 3600);

    // Made a moment ago, its lock not taken yet.
    const QString fresh = folder("orvelo-recording-new001");
    ASSERT_TRUE(writeFragmentedMp4(fresh + s("/recording-2026-03-01T11-00-00Z.mp4"), 2));

    // Its lock cut short: it names no process.
    const QString cutShort = folder("orvelo-recording-cut001");
    ASSERT_TRUE(writeFragmentedMp4(cutShort + s("/recording-2026-03-01T12-00-00Z.mp4"), 3));
    QFile(QDir(cutShort).filePath(LeftOverRecordings::lockFileName)).open(QIODevice::WriteOnly);

    // Not one of the recordings' folders.
    const QString other = folder("orvelo-test-session.x");

    const LeftOverRecordings::Outcome outcome =
        LeftOverRecordings::recover(temporary.path(), recordings.path());
    EXPECT_EQ(outcome.filed.size(), 1) << "the one whose lock was cut short";
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(filed().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(unreadable));
    EXPECT_FALSE(QFileInfo::exists(cutShort));
    EXPECT_TRUE(QFileInfo::exists(running + s("/recording-2026-03-01T10-00-00Z.mp4")));
    EXPECT_TRUE(QFileInfo::exists(fresh + s("/recording-2026-03-01T11-00-00Z.mp4")));
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(LeftOverRecordingsTest, OnlyTrimFilesNobodyWritesToAnyMoreAreRemoved)
{
    const auto write = [this](const char *name) {
        QFile file(recordings.filePath(s(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        return file.fileName();
    };
    const QString stale = write(".trim-5e1c0a4e-0000-4000-8000-000000000001.mp4");
    age(stale, 3600);
    const QString writing = write(".trim-5e1c0a4e-0000-4000-8000-000000000002.mp4");
    const QString recording = write("Recording-2026-03-01 09.00.00.mp4");
    age(recording, 3600);

    EXPECT_EQ(LeftOverRecordings::removeStaleTrims(recordings.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_TRUE(QFileInfo::exists(recording));
}

TEST_F(LeftOverRecordingsTest, TheStartIsReadFromTheTemporaryNameAndTheMessageCounts)
{
    EXPECT_EQ(LeftOverRecordings::startOf(s("recording-2026-03-01T09-15-30Z.gif")),
              std::optional<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(9, 15, 30), Qt::UTC)));
    EXPECT_EQ(LeftOverRecordings::startOf(s("recording-2026-13-01T09-15-30Z.mp4")), std::nullopt);
    EXPECT_EQ(LeftOverRecordings::startOf(s("Recording-2026-03-01 09.15.30.mp4")), std::nullopt);
    EXPECT_EQ(LeftOverRecordings::recoveredMessage(1),
              s("Recovered 1 recording from the last session"));
    EXPECT_EQ(LeftOverRecordings::recoveredMessage(3),
              s("Recovered 3 recordings from the last session"));
}
