#include "recording/RecordingHistory.h"

#include "history/CaptureHistory.h"
#include "recording/MediaProbe.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/RecordedMedia.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Short media made once per run by ffmpeg's test sources.
struct Media
{
    QString mp4;     // testsrc 640×360, 1 s
    QString longRed; // flat red 640×360, 2 s
    QString small;   // testsrc 160×120, 1 s: never scaled up
    QString narrow;  // testsrc 300×200, 1 s: a width off the converter's pixel groups
    QString turned;  // the mp4 with a quarter turn in its display matrix
    QString mov;     // testsrc 400×300, 1.5 s, QuickTime
    QString gif;     // testsrc 120×90, 0.5 s
    QString text;    // not media, named .mp4
};

void makeWithFfmpeg(const QStringList &arguments)
{
    const ToolRun run =
        runTool(s("ffmpeg"), QStringList{s("-v"), s("error"), s("-y")} + arguments, {}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

QStringList lavfiVideo(const QString &source, const QString &out, const QStringList &codec = {})
{
    return QStringList{s("-f"), s("lavfi"), s("-i"), source} + codec + QStringList{out};
}

const Media &media()
{
    static QTemporaryDir dir;
    static const Media made = [] {
        Media m;
        const QString d = dir.path();
        m.mp4 = d + s("/testsrc.mp4");
        m.longRed = d + s("/red.mp4");
        m.small = d + s("/small.mp4");
        m.narrow = d + s("/narrow.mp4");
        m.turned = d + s("/turned.mp4");
        m.mov = d + s("/testsrc.mov");
        m.gif = d + s("/testsrc.gif");
        m.text = d + s("/notes.mp4");
        const QStringList h264{s("-c:v"), s("libx264"), s("-pix_fmt"), s("yuv420p")};
        makeWithFfmpeg(lavfiVideo(s("testsrc=size=640x360:rate=10:duration=1"), m.mp4, h264));
        makeWithFfmpeg(
            lavfiVideo(s("color=c=red:size=640x360:rate=10:duration=2"), m.longRed, h264));
        makeWithFfmpeg(lavfiVideo(s("testsrc=size=160x120:rate=10:duration=1"), m.small, h264));
        makeWithFfmpeg(lavfiVideo(s("testsrc=size=300x200:rate=10:duration=1"), m.narrow, h264));
        makeWithFfmpeg(
            {s("-i"), m.mp4, s("-c"), s("copy"), s("-metadata:s:v:0"), s("rotate=90"), m.turned});
        makeWithFfmpeg(lavfiVideo(s("testsrc=size=400x300:rate=10:duration=1.5"), m.mov, h264));
        makeWithFfmpeg(lavfiVideo(s("testsrc=size=120x90:rate=10:duration=0.5"), m.gif));
        QFile text(m.text);
        text.open(QIODevice::WriteOnly);
        text.write("not a video\n");
        return m;
    }();
    return made;
}

void copyFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    // Copies keep the source's permissions: make them writable like any recording.
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void touch(const QString &path, const char *when)
{
    const ToolRun run = runTool(s("touch"), {s("-d"), s(when), path});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// What Python's Pillow reads of an image file: "JPEG 320 180", or the error.
QString pillowSays(const QString &path)
{
    // The system's Python, which carries Pillow.
    const ToolRun run =
        runTool(s("/usr/bin/python3"),
                {s("-c"),
                 s("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                   "print(im.format, im.size[0], im.size[1])"),
                 path});
    return run.exitCode == 0 ? QString::fromUtf8(run.output.trimmed())
                             : QString::fromUtf8(run.errors);
}

// Mean difference per channel (0…255) of two pictures of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull())
        return 255;
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q));
        }
    }
    return total / (3.0 * x.width() * x.height());
}

QStringList namesOf(const QList<RecordingHistoryEntry> &entries)
{
    QStringList names;
    for (const RecordingHistoryEntry &entry : entries)
        names << entry.name;
    return names;
}

// The store over a temporary home and save folder, its clock stopped at
// 2025-03-04 10:11:12 local time.
struct Store : SettingsHome
{
    explicit Store(bool loadNow = false)
    {
        settings.setCaptureSaveLocation(saveFolder);
        history = std::make_unique<RecordingHistory>(settings, center, clock, nullptr, loadNow);
    }

    QString recordings() const { return saveFolder + s("/Recordings"); }
    const QList<RecordingHistoryEntry> &entries() const { return history->entries(); }
    void load() { awaitTask(history->loadEntries(), 30000); }
    std::optional<QString> append(const QString &source, bool isTrimmed, bool move)
    {
        return awaitTask(history->append(source, isTrimmed, move), 30000);
    }

    FakeClock clock{QDateTime(QDate(2025, 3, 4), QTime(10, 11, 12), Qt::LocalTime)};
    QString saveFolder = home.path() + s("/Captures");
    std::unique_ptr<RecordingHistory> history;
};

} // namespace

TEST(RecordingHistoryLabelTest, DurationsAreMinutesAndTwoDigitSeconds)
{
    const struct
    {
        double seconds;
        const char *label;
    } rows[] = {
        {0, "0:00"},   {59.4, "0:59"},         {59.5, "1:00"},     {3725, "62:05"},
        {0.5, "0:01"}, {std::nan(""), "0:00"}, {INFINITY, "0:00"}, {-INFINITY, "0:00"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(RecordingHistoryEntry::durationLabel(row.seconds), s(row.label)) << row.seconds;
}

TEST(RecordingHistoryNamesTest, DatedNamesUseGregorianDatesAndAsciiDigitsInEveryLocale)
{
    const QDateTime moment(QDate(2025, 3, 4), QTime(10, 11, 12), Qt::LocalTime);
    const QLocale before;
    for (const QLocale &locale :
         {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
          QLocale(QLocale::Thai, QLocale::Thailand), QLocale::c()}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(RecordingHistory::datedBaseName(moment), s("Recording-2025-03-04 10.11.12"))
            << locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

TEST(RecordingHistoryNamesTest, OnlyTheStoresOwnNamesCountAsItsRecordings)
{
    const struct
    {
        const char *name;
        bool own;
    } rows[] = {
        {"Recording-2025-03-04 10.11.12", true},
        {"Recording-2025-03-04 10.11.12 2", true},
        {"Recording-2025-03-04 10.11.12 17", true},
        {"holiday", false},
        {"Recording-2025-03-04", false},
        {"Recording-2025-03-04 10.11.12 copy", false},
        {"My Recording-2025-03-04 10.11.12", false},
        {"recording-2025-03-04T10-11-12Z", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(RecordingHistory::isOwnRecordingName(s(row.name)), row.own) << row.name;
}

TEST(MediaProbeTest, ReadsDurationAndAnUprightFirstFrameThatFits320)
{
    const Media &m = media();
    QTemporaryDir scratch;
    const struct
    {
        const char *label;
        QString path;
        QString ext;
        QSize frame; // empty: no frame
        bool checkAgainstFfmpeg;
    } rows[] = {
        {"wide video scaled down", m.mp4, s("mp4"), QSize(320, 180), true},
        {"small video kept", m.small, s("mp4"), QSize(160, 120), true},
        {"width not a multiple of 8", m.narrow, s("mp4"), QSize(300, 200), true},
        {"quarter turn applied", m.turned, s("mp4"), QSize(180, 320), true},
        {"QuickTime", m.mov, s("mov"), QSize(320, 240), true},
        {"GIF at full size", m.gif, s("gif"), QSize(120, 90), false},
        {"not a video", m.text, s("mp4"), QSize(), false},
        {"missing file", m.mp4 + s(".gone"), s("mp4"), QSize(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const MediaProbe::FirstFrameAndDuration probed =
            MediaProbe::firstFrameAndDuration(row.path, row.ext);
        EXPECT_EQ(probed.firstFrame.isNull() ? QSize() : probed.firstFrame.size(), row.frame);
        const double expected =
            row.frame.isEmpty() || row.ext == s("gif") ? 0 : mediaDuration(row.path);
        EXPECT_NEAR(probed.duration, expected, 0.01);
        EXPECT_NEAR(MediaProbe::duration(row.path, row.ext), expected, 0.01);
        if (row.checkAgainstFfmpeg) {
            // ffmpeg's own decode, turned as the file asks, shows the same picture.
            const QImage reference =
                frameAt(row.path, 0, scratch.path())
                    .scaled(row.frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_LT(meanDifference(probed.firstFrame, reference), 12);
        }
    }
}

TEST(RecordingHistoryTest, FilingNamesMovesAndDescribesTheRecording)
{
    const Media &m = media();
    const struct
    {
        const char *label;
        QString fixture; // empty: the source does not exist
        const char *sourceName;
        bool move;
        bool trimmed;
        const char *filedName; // nullptr: nothing filed
        const char *type;
        QSize thumbnail;
        double duration;
    } rows[] = {
        {"moved MP4", m.mp4, "recording-1.mp4", true, false, "Recording-2025-03-04 10.11.12.mp4",
         "mp4", QSize(320, 180), 1.0},
        {"copied trimmed MP4", m.mp4, "trimmed.mp4", false, true,
         "Recording-2025-03-04 10.11.12.mp4", "mp4", QSize(320, 180), 1.0},
        {"no extension", m.mp4, "recording-2", true, false, "Recording-2025-03-04 10.11.12.mp4",
         "mp4", QSize(320, 180), 1.0},
        {"upper-case MOV", m.mov, "Take.MOV", true, false, "Recording-2025-03-04 10.11.12.mov",
         "mov", QSize(320, 240), 1.5},
        {"GIF", m.gif, "recording-3.gif", true, false, "Recording-2025-03-04 10.11.12.gif", "gif",
         QSize(120, 90), 0},
        {"source gone", QString(), "recording-4.mp4", true, false, nullptr, "", QSize(), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Store store;
        const QString source = store.home.path() + s("/tmp/") + s(row.sourceName);
        QDir().mkpath(QFileInfo(source).path());
        if (!row.fixture.isEmpty())
            copyFile(row.fixture, source);
        LogCapture log;
        QSignalSpy changed(store.history.get(), &RecordingHistory::entriesChanged);

        const std::optional<QString> filed = store.append(source, row.trimmed, row.move);

        const QStringList failures = log.lines().filter(s("Failed to save recording: "));
        if (!row.filedName) {
            EXPECT_FALSE(filed);
            EXPECT_TRUE(store.entries().isEmpty());
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(failures.size(), 1) << log.lines().join(u'\n').toStdString();
            EXPECT_TRUE(QDir(store.recordings()).isEmpty());
            continue;
        }
        EXPECT_TRUE(failures.isEmpty());
        const QString expected = store.recordings() + u'/' + s(row.filedName);
        ASSERT_TRUE(filed);
        EXPECT_EQ(*filed, expected);
        EXPECT_TRUE(QFileInfo::exists(expected));
        EXPECT_EQ(QFileInfo::exists(source), !row.move);
        ASSERT_EQ(store.entries().size(), 1);
        const RecordingHistoryEntry &entry = store.entries().front();
        EXPECT_EQ(entry.mediaPath, expected);
        EXPECT_EQ(entry.name, QFileInfo(expected).completeBaseName());
        EXPECT_EQ(entry.mediaType, s(row.type));
        EXPECT_EQ(entry.isNew, !row.trimmed);
        EXPECT_EQ(entry.isTrimmed, row.trimmed);
        EXPECT_EQ(entry.timestamp, store.clock.now());
        EXPECT_NEAR(entry.duration, row.duration, 0.05);
        EXPECT_EQ(entry.thumbnailPath, store.home.cacheHome() +
                                           s("/com.orvelo.capture/recthumbs/") +
                                           CaptureHistory::cacheKey(expected) + s(".jpg"));
        EXPECT_EQ(
            pillowSays(entry.thumbnailPath),
            QStringLiteral("JPEG %1 %2").arg(row.thumbnail.width()).arg(row.thumbnail.height()));
    }
}

TEST(RecordingHistoryTest, RecordingsFiledInOneSecondGetNumberedNames)
{
    const Media &m = media();
    Store store;
    QStringList filed;
    for (int i = 0; i < 3; ++i) {
        const QString source = store.home.path() + QStringLiteral("/take-%1.mp4").arg(i);
        copyFile(m.small, source);
        if (i == 2)
            store.clock.advance(std::chrono::seconds(1));
        filed << QFileInfo(store.append(source, false, true).value_or(QString())).fileName();
    }
    EXPECT_EQ(filed, QStringList({s("Recording-2025-03-04 10.11.12.mp4"),
                                  s("Recording-2025-03-04 10.11.12 2.mp4"),
                                  s("Recording-2025-03-04 10.11.13.mp4")}));
    // Each filed recording goes first, new.
    EXPECT_EQ(namesOf(store.entries()),
              QStringList({s("Recording-2025-03-04 10.11.13"), s("Recording-2025-03-04 10.11.12 2"),
                           s("Recording-2025-03-04 10.11.12")}));
    for (const RecordingHistoryEntry &entry : store.entries())
        EXPECT_TRUE(entry.isNew);
}

TEST(RecordingHistoryTest, LoadListsTheRecordingsNewestFirstWithDurationsAndThumbnails)
{
    const Media &m = media();
    auto store = std::make_unique<Store>();
    const QString folder = store->recordings();
    const struct
    {
        const char *file;
        QString fixture;
        const char *modified;
    } files[] = {
        {"b.mp4", m.mp4, "2025-01-02 10:00:00"},
        {"a.gif", m.gif, "2025-01-03 10:00:00"},
        {"c.MOV", m.mov, "2025-01-01 12:00:00"},
        {"e.mp4", m.small, "2025-01-01 09:00:00"},
        {"d.mp4", m.small, "2025-01-01 09:00:00"},
        {"notes.txt", m.text, "2025-01-05 10:00:00"},
        {".hidden.mp4", m.mp4, "2025-01-05 10:00:00"},
        {"inner/f.mp4", m.mp4, "2025-01-05 10:00:00"},
    };
    for (const auto &file : files) {
        copyFile(file.fixture, folder + u'/' + s(file.file));
        touch(folder + u'/' + s(file.file), file.modified);
    }

    store->load();

    // Equal times keep the folder's order.
    ASSERT_EQ(namesOf(store->entries()), QStringList({s("a"), s("b"), s("c"), s("d"), s("e")}));
    const struct
    {
        const char *type;
        QSize thumbnail;
    } expected[] = {{"gif", QSize(120, 90)},
                    {"mp4", QSize(320, 180)},
                    {"mov", QSize(320, 240)},
                    {"mp4", QSize(160, 120)},
                    {"mp4", QSize(160, 120)}};
    QHash<QString, QDateTime> thumbnailTimes;
    for (int i = 0; i < 5; ++i) {
        const RecordingHistoryEntry &entry = store->entries()[i];
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_EQ(entry.mediaType, s(expected[i].type));
        EXPECT_EQ(entry.timestamp, QFileInfo(entry.mediaPath).lastModified());
        EXPECT_NEAR(entry.duration,
                    entry.mediaType == s("gif") ? 0 : mediaDuration(entry.mediaPath), 0.01);
        EXPECT_FALSE(entry.isNew);
        EXPECT_FALSE(entry.isTrimmed);
        EXPECT_EQ(pillowSays(entry.thumbnailPath), QStringLiteral("JPEG %1 %2")
                                                       .arg(expected[i].thumbnail.width())
                                                       .arg(expected[i].thumbnail.height()));
        thumbnailTimes.insert(entry.thumbnailPath, QFileInfo(entry.thumbnailPath).lastModified());
    }
    EXPECT_EQ(QDir(store->home.cacheHome() + s("/com.orvelo.capture/recthumbs"))
                  .entryList(QDir::Files)
                  .size(),
              5);

    // Reloading, in this store and in a new one (as after a relaunch): new ids, the same
    // durations, and the current thumbnails are not written again.
    const QList<RecordingHistoryEntry> first = store->entries();
    store->load();
    RecordingHistory relaunched(store->settings, store->center, store->clock, nullptr, false);
    awaitTask(relaunched.loadEntries(), 30000);
    for (const QList<RecordingHistoryEntry> &again : {store->entries(), relaunched.entries()}) {
        ASSERT_EQ(again.size(), first.size());
        for (int i = 0; i < first.size(); ++i) {
            EXPECT_NE(again[i].id, first[i].id);
            EXPECT_EQ(again[i].mediaPath, first[i].mediaPath);
            EXPECT_NEAR(again[i].duration, first[i].duration, 0.01) << again[i].name.toStdString();
            EXPECT_EQ(QFileInfo(again[i].thumbnailPath).lastModified(),
                      thumbnailTimes.value(again[i].thumbnailPath));
        }
    }
}

TEST(RecordingHistoryTest, LoadMovesInOnlyTheApplicationsOwnLooseRecordings)
{
    const Media &m = media();
    Store store;
    const QString save = store.saveFolder;
    copyFile(m.mov, save + s("/Recording-2025-03-04 10.11.12.MOV"));
    copyFile(m.mp4, save + s("/holiday.mp4"));
    copyFile(m.gif, save + s("/Recording-2025-03-04 10.11.13 2.gif"));
    // Same name already filed: the loose one stays where it is.
    copyFile(m.small, save + s("/Recording-2025-03-04 10.11.14.mp4"));
    copyFile(m.small, store.recordings() + s("/Recording-2025-03-04 10.11.14.mp4"));
    copyFile(m.text, save + s("/notes.txt"));

    store.load();

    EXPECT_EQ(
        QDir(save).entryList(QDir::Files, QDir::Name),
        QStringList({s("Recording-2025-03-04 10.11.14.mp4"), s("holiday.mp4"), s("notes.txt")}));
    EXPECT_EQ(QDir(store.recordings()).entryList(QDir::Files, QDir::Name),
              QStringList({s("Recording-2025-03-04 10.11.12.MOV"),
                           s("Recording-2025-03-04 10.11.13 2.gif"),
                           s("Recording-2025-03-04 10.11.14.mp4")}));
    QStringList listed;
    for (const RecordingHistoryEntry &entry : store.entries())
        listed << entry.name + u'/' + entry.mediaType;
    listed.sort();
    EXPECT_EQ(listed, QStringList({s("Recording-2025-03-04 10.11.12/mov"),
                                   s("Recording-2025-03-04 10.11.13 2/gif"),
                                   s("Recording-2025-03-04 10.11.14/mp4")}));
}

TEST(RecordingHistoryTest, OperationsAskedDuringAReloadFollowIt)
{
    const Media &m = media();
    Store store;
    for (const char *name :
         {"Recording-2025-01-01 10.00.00.mp4", "Recording-2025-01-01 10.00.01.mp4",
          "Recording-2025-01-01 10.00.02.mp4"})
        copyFile(m.small, store.recordings() + u'/' + s(name));
    store.load();
    ASSERT_EQ(store.entries().size(), 3);
    const QList<RecordingHistoryEntry> before = store.entries();
    const RecordingHistoryEntry doomed = before[0];
    const RecordingHistoryEntry trimmed = before[1];
    const QString source = store.home.path() + s("/take.mp4");
    copyFile(m.mp4, source);

    // All asked while the reload is still reading the folder; the ids are from before it.
    QCoro::Task<> reload = store.history->loadEntries();
    QCoro::Task<> removal = store.history->deleteEntry(doomed.id);
    QCoro::Task<> marking = store.history->markTrimmed(trimmed.id);
    const std::optional<QString> filed = store.append(source, false, true);
    awaitTask(std::move(reload));
    awaitTask(std::move(removal));
    awaitTask(std::move(marking));

    ASSERT_TRUE(filed);
    const QList<RecordingHistoryEntry> after = store.entries();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].mediaPath, *filed);
    EXPECT_TRUE(after[0].isNew);
    EXPECT_FALSE(QFileInfo::exists(doomed.mediaPath));
    EXPECT_FALSE(QFileInfo::exists(doomed.thumbnailPath));
    for (const RecordingHistoryEntry &entry : after)
        EXPECT_NE(entry.mediaPath, doomed.mediaPath);
    const auto marked =
        std::find_if(after.cbegin(), after.cend(), [&](const RecordingHistoryEntry &e) {
            return e.mediaPath == trimmed.mediaPath;
        });
    ASSERT_NE(marked, after.cend());
    EXPECT_TRUE(marked->isTrimmed);
    EXPECT_FALSE(marked->isNew);
    EXPECT_NE(marked->id, trimmed.id);
}

TEST(RecordingHistoryTest, AFileReplacedInPlaceGetsItsNewThumbnailAndDuration)
{
    const Media &m = media();
    Store store;
    const QString path = store.recordings() + s("/Recording-2025-01-01 10.00.00.mp4");
    copyFile(m.mp4, path);
    touch(path, "2025-01-01 10:00:00");
    store.load();
    ASSERT_EQ(store.entries().size(), 1);
    const QString thumbnail = store.entries()[0].thumbnailPath;
    const auto centre = [](const QString &file) {
        const QImage image(file);
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_NEAR(store.entries()[0].duration, 1.0, 0.05);
    const auto isRed = [](const QColor &c) {
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    ASSERT_TRUE(centre(thumbnail).isValid());
    EXPECT_FALSE(isRed(centre(thumbnail)));

    // A trim elsewhere rewrote the file: the next reload shows it.
    copyFile(m.longRed, path);
    setModified(path, QFileInfo(thumbnail).lastModified().addSecs(5));
    store.load();
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_NEAR(store.entries()[0].duration, mediaDuration(m.longRed), 0.05);
    EXPECT_TRUE(isRed(centre(thumbnail)));

    // markTrimmed reads the file again whatever its times say.
    copyFile(m.mp4, path);
    setModified(path, QDateTime(QDate(2025, 1, 1), QTime(10, 0)));
    awaitTask(store.history->markTrimmed(store.entries()[0].id), 30000);
    EXPECT_TRUE(store.entries()[0].isTrimmed);
    EXPECT_NEAR(store.entries()[0].duration, mediaDuration(m.mp4), 0.05);
    EXPECT_FALSE(isRed(centre(thumbnail)));
}

TEST(RecordingHistoryTest, AChangeOfSaveFolderReloadsFromTheNewFolder)
{
    const Media &m = media();
    Store store;
    copyFile(m.small, store.recordings() + s("/Recording-2025-01-01 10.00.00.mp4"));
    store.load();
    ASSERT_EQ(store.entries().size(), 1);

    const QString other = store.home.path() + s("/Elsewhere");
    copyFile(m.gif, other + s("/Recordings/Recording-2025-02-02 10.00.00.gif"));
    copyFile(m.small, other + s("/Recording-2025-02-02 11.00.00.mp4"));
    touch(other + s("/Recordings/Recording-2025-02-02 10.00.00.gif"), "2025-02-02 10:00:00");
    touch(other + s("/Recording-2025-02-02 11.00.00.mp4"), "2025-02-02 11:00:00");
    QSignalSpy changed(store.history.get(), &RecordingHistory::entriesChanged);
    store.settings.setCaptureSaveLocation(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 30000));

    EXPECT_EQ(namesOf(store.entries()), QStringList({s("Recording-2025-02-02 11.00.00"),
                                                     s("Recording-2025-02-02 10.00.00")}));
    for (const RecordingHistoryEntry &entry : store.entries())
        EXPECT_TRUE(entry.mediaPath.startsWith(other + s("/Recordings/")))
            << entry.mediaPath.toStdString();
    EXPECT_EQ(RecordingHistory::currentDirectory(store.settings), other + s("/Recordings"));
    EXPECT_TRUE(QFileInfo::exists(store.recordings() + s("/Recording-2025-01-01 10.00.00.mp4")));
}

TEST(RecordingHistoryTest, MarkTrimmedAndDeleteReachOnlyTheirRecording)
{
    const Media &m = media();
    Store store;
    for (int i = 0; i < 2; ++i) {
        const QString source = store.home.path() + QStringLiteral("/take-%1.mp4").arg(i);
        copyFile(m.small, source);
        store.clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(store.append(source, false, true));
    }
    const QList<RecordingHistoryEntry> filed = store.entries();
    const auto files = [&] {
        QStringList all = QDir(store.recordings()).entryList(QDir::Files, QDir::Name);
        all += QDir(store.home.cacheHome() + s("/com.orvelo.capture/recthumbs"))
                   .entryList(QDir::Files, QDir::Name);
        return all;
    };
    const QStringList before = files();
    ASSERT_EQ(before.size(), 4);
    QSignalSpy changed(store.history.get(), &RecordingHistory::entriesChanged);

    const QUuid unknown = QUuid::createUuid();
    awaitTask(store.history->markTrimmed(unknown));
    awaitTask(store.history->deleteEntry(unknown));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(files(), before);
    ASSERT_EQ(store.entries().size(), 2);

    awaitTask(store.history->markTrimmed(filed[1].id), 30000);
    EXPECT_TRUE(store.entries()[1].isTrimmed);
    EXPECT_FALSE(store.entries()[1].isNew);
    EXPECT_NEAR(store.entries()[1].duration, filed[1].duration, 0.01);
    EXPECT_FALSE(store.entries()[0].isTrimmed);
    EXPECT_TRUE(store.entries()[0].isNew);
    EXPECT_EQ(files(), before);

    // Its file already gone by another hand: the thumbnail and the entry still go.
    ASSERT_TRUE(QFile::remove(filed[0].mediaPath));
    awaitTask(store.history->deleteEntry(filed[0].id));
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries()[0].mediaPath, filed[1].mediaPath);
    EXPECT_FALSE(QFileInfo::exists(filed[0].thumbnailPath));
    EXPECT_TRUE(QFileInfo::exists(filed[1].mediaPath));
    EXPECT_TRUE(QFileInfo::exists(filed[1].thumbnailPath));
}

TEST(RecordingHistoryTest, IdsReachTheirRecordingForAFewReloadsOnly)
{
    const Media &m = media();
    Store store;
    copyFile(m.small, store.recordings() + s("/Recording-2025-01-01 10.00.00.mp4"));
    store.load();
    const QUuid taken = store.entries().at(0).id;
    for (int i = 0; i < 3; ++i)
        store.load();
    awaitTask(store.history->markTrimmed(taken));
    EXPECT_TRUE(store.entries().at(0).isTrimmed);

    // Reloading on every visit must not keep every id ever handed out.
    store.load();
    const QUuid stale = store.entries().at(0).id;
    for (int i = 0; i < 4; ++i)
        store.load();
    QSignalSpy changed(store.history.get(), &RecordingHistory::entriesChanged);
    awaitTask(store.history->markTrimmed(stale));
    awaitTask(store.history->deleteEntry(stale));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store.entries().at(0).isTrimmed);
    EXPECT_EQ(store.entries().size(), 1);
}
