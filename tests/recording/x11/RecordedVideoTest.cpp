// Real MP4 recordings of the test session's display through the X11 frame stream, read
// back with ffmpeg: the pointer, a window, an application and a region as targets, and
// the webcam disc. H.264 is lossy, so pictures are compared by the mean colour of small
// blocks, never pixel by pixel.

#include "platform/ScreenCapture.h"
#include "recording/CameraCaptureController.h"
#include "recording/VideoRecorder.h"
#include "support/RecordedMedia.h"
#include "support/ServedTools.h"
#include "support/SyntheticCameraSource.h"
#include "support/TwoApplicationsDesktop.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr int kFramesPerSecond = 15;
// How far a block's mean colour may drift through H.264 at the recorder's bit rate.
constexpr int kBlockTolerance = 18;

QImage flat(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Mean colour of `area` of `image`, per channel.
std::array<double, 3> meanColour(const QImage &image, const QRect &area)
{
    std::array<double, 3> sum{};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    }
    const double count = double(area.width()) * area.height();
    for (double &channel : sum)
        channel /= count;
    return sum;
}

QString colourText(const std::array<double, 3> &c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRound(c[0])).arg(qRound(c[1])).arg(qRound(c[2]));
}

// Where `length` is cut into blocks: every `block` pixels, a remainder narrower than a
// block joining the last one, so a pixel's shift at an edge never weighs more than inside.
std::vector<std::pair<int, int>> blockSpans(int length, int block)
{
    std::vector<std::pair<int, int>> spans;
    for (int at = 0; at < length; at += block)
        spans.emplace_back(at, std::min(block, length - at));
    if (spans.size() > 1 && spans.back().second < block) {
        spans[spans.size() - 2].second += spans.back().second;
        spans.pop_back();
    }
    return spans;
}

// Where the blocks of `area` in `decoded` differ from `expected` (of the area's size) by
// more than the tolerance in the mean of any channel; empty when none does. A block of
// 16 pixels keeps the chroma that H.264 shares between neighbours, and a pixel's shift
// from scaling an odd size, well inside the tolerance.
std::string blocksDiffer(const QImage &decoded, const QRect &area, const QImage &expected,
                         int block = 16)
{
    if (decoded.isNull())
        return "no decoded frame";
    if (!decoded.rect().contains(area))
        return QStringLiteral("the frame (%1x%2) does not hold the area")
            .arg(decoded.width())
            .arg(decoded.height())
            .toStdString();
    int differing = 0;
    int blocks = 0;
    double worst = -1;
    QString worstText;
    for (const auto &[y, height] : blockSpans(area.height(), block)) {
        for (const auto &[x, width] : blockSpans(area.width(), block)) {
            const QRect inArea(x, y, width, height);
            const auto got = meanColour(decoded, inArea.translated(area.topLeft()));
            const auto want = meanColour(expected, inArea);
            double off = 0;
            for (int c = 0; c < 3; ++c)
                off = std::max(off, std::abs(got[c] - want[c]));
            ++blocks;
            if (off > kBlockTolerance)
                ++differing;
            if (off > worst) {
                worst = off;
                worstText = QStringLiteral("at (%1,%2) %3, expected %4")
                                .arg(area.x() + x)
                                .arg(area.y() + y)
                                .arg(colourText(got), colourText(want));
            }
        }
    }
    return differing ? QStringLiteral("%1 of %2 blocks differ, worst %3")
                           .arg(differing)
                           .arg(blocks)
                           .arg(worstText)
                           .toStdString()
                     : std::string();
}

// Pixels of `area` that stand out from `colour` in some channel by more than H.264's
// noise could make them.
int pixelsUnlike(const QImage &image, const QRect &area, QColor colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - colour.red()) > 60 ||
                     std::abs(qGreen(p) - colour.green()) > 60 ||
                     std::abs(qBlue(p) - colour.blue()) > 60;
        }
    }
    return count;
}

class RecordedVideoTest : public ::testing::Test, protected TwoApplicationsDesktop
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setUpDesktop()) << "needs the test session's X display";
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override { tearDownDesktop(); }

    ScreenDisplay primary() { return screen->shareableContent(false, true).displays.first(); }

    // Records `target` at `frameSize` with the real recorder, video only, while `during`
    // runs (by default a second and a bit passes); the finished file.
    QString record(const FrameStreamTarget &target, QSize frameSize, bool cursor = false,
                   const std::function<void(VideoRecorder &)> &during = {})
    {
        const QString path = dir.filePath(QStringLiteral("take-%1.mp4").arg(++takes));
        FrameStreamConfiguration configuration;
        configuration.framesPerSecond = kFramesPerSecond;
        configuration.showsCursor = cursor;
        VideoRecorder recorder(path, kFramesPerSecond, false, false);
        recorder.setErrorHandler([this](const QString &message) {
            std::lock_guard lock(errorsMutex);
            errors << message;
        });
        recorder.start(screen->frameStream(target, configuration), nullptr, nullptr, frameSize);
        if (during)
            during(recorder);
        else
            QTest::qWait(1200);
        const QString finished = recorder.stop();
        std::lock_guard lock(errorsMutex);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
        return finished;
    }

    // The one video stream's size as ffprobe reads it.
    static QSize videoSize(const QString &path)
    {
        const QJsonArray streams =
            probeMedia(path, s("stream=codec_type,width,height"))[u"streams"].toArray();
        if (streams.size() != 1 || streams[0][u"codec_type"].toString() != u"video")
            return {};
        return QSize(streams[0][u"width"].toInt(), streams[0][u"height"].toInt());
    }

    QImage frame(const QString &path, double seconds) { return frameAt(path, seconds, dir.path()); }

    QTemporaryDir dir;
    int takes = 0;
    std::mutex errorsMutex;
    QStringList errors;
};

} // namespace

TEST_F(RecordedVideoTest, ThePointerMovedOverAFlatWindowShowsWhereItWentWhateverIsRecorded)
{
    const QColor green(40, 170, 90);
    const auto w = openWindow(flat(QSize(240, 200), green), QPoint(300, 200), appA, s("OrveloFlat"),
                              s("Flat"));
    const ScreenDisplay display = primary();
    const QRect around = w.frame.adjusted(-40, -30, 40, 30);
    struct Row
    {
        const char *name;
        FrameStreamTarget::Kind kind;
        // Where the frame's top left lies on the screen.
        QPoint origin;
        QSize frameSize;
    };
    const Row rows[] = {
        {"display", FrameStreamTarget::Kind::Display, display.frame.topLeft(),
         display.frame.size()},
        {"region", FrameStreamTarget::Kind::Region, around.topLeft(), around.size()},
        {"window", FrameStreamTarget::Kind::Window, w.frame.topLeft(), w.frame.size()},
        {"application", FrameStreamTarget::Kind::Application, display.frame.topLeft(),
         display.frame.size()},
    };
    const QPoint pointer = w.frame.center();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FrameStreamTarget target;
        target.kind = row.kind;
        target.display = display;
        target.region = around;
        target.window = listed(w);
        target.processID = appA.processId();
        desktop->warpPointer(QPoint(1435, 895));
        const QString path = record(target, row.frameSize, true, [&](VideoRecorder &) {
            QTest::qWait(500);
            movePointer(pointer);
            QTest::qWait(900);
        });

        // The pointer's image lies around its hot spot, whatever the cursor's shape.
        const QRect nearPointer(pointer - row.origin - QPoint(24, 24), QSize(48, 48));
        const QImage before = frame(path, 0.1);
        const QImage after = frame(path, mediaDuration(path) - 0.15);
        ASSERT_EQ(after.size(), row.frameSize);
        EXPECT_EQ(pixelsUnlike(before, nearPointer, green), 0) << "the pointer was there already";
        EXPECT_GT(pixelsUnlike(after, nearPointer, green), 20) << "no pointer in the frame";
        // Away from the pointer the window stays flat.
        EXPECT_EQ(pixelsUnlike(after, nearPointer.translated(-60, 0), green), 0);
    }
    desktop->warpPointer(QPoint(1435, 895));
}

TEST_F(RecordedVideoTest, AWindowHalfCoveredByAnotherIsRecordedWholeWhileContentsAreKept)
{
    desktop->startCompositing();
    const auto hidden = openWindow(X11TestDesktop::pattern(QSize(220, 150), 22), QPoint(500, 260),
                                   appA, s("OrveloPatternA"), s("Hidden"));
    const auto cover = openWindow(flat(QSize(160, 190), QColor(230, 0, 230)),
                                  QPoint(hidden.frame.x() + 110, hidden.frame.y() - 20), appB,
                                  s("OrveloFlat"), s("Cover"));
    ASSERT_TRUE(cover.frame.intersects(hidden.frame));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Window;
    target.window = listed(hidden);
    const QString path = record(target, target.window.frame.size());
    desktop->stopCompositing();

    EXPECT_EQ(videoSize(path), QSize(220, 150));
    const QImage decoded = frame(path, 0.5);
    EXPECT_EQ(blocksDiffer(decoded, decoded.rect(), hidden.picture), "");
}

TEST_F(RecordedVideoTest, AnApplicationRecordingPaintsAnotherApplicationsWindowBlack)
{
    const auto own = openWindow(X11TestDesktop::pattern(QSize(240, 160), 24), QPoint(100, 420),
                                appA, s("OrveloPatternA"), s("Own"));
    const auto foreign = openWindow(flat(QSize(120, 96), QColor(250, 250, 250)),
                                    QPoint(own.frame.x() + 160, own.frame.y() + 80), appB,
                                    s("OrveloFlat"), s("Foreign"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Application;
    target.display = primary();
    target.processID = appA.processId();
    const QString path = record(target, target.display.frame.size());

    const QImage decoded = frame(path, 0.5);
    ASSERT_EQ(decoded.size(), target.display.frame.size());
    const QPoint origin = target.display.frame.topLeft();
    const QRect covered = listed(foreign).outerFrame.translated(-origin);
    const QRect ownFrame = own.frame.translated(-origin);
    ASSERT_GT(covered.left(), ownFrame.left() + 64);
    // Our window left of the other one shows as it is; the other one, also where it lies
    // over ours, is black.
    const QRect ownShown(ownFrame.topLeft(),
                         QSize(covered.left() - ownFrame.left(), ownFrame.height()));
    EXPECT_EQ(blocksDiffer(decoded, ownShown, own.picture.copy(QRect(QPoint(), ownShown.size()))),
              "");
    EXPECT_EQ(blocksDiffer(decoded, covered, flat(covered.size(), Qt::black)), "");
}

TEST_F(RecordedVideoTest, ARegionRecordingHasTheRegionsSizeAndContent)
{
    const auto w = openWindow(X11TestDesktop::pattern(QSize(300, 200), 21), QPoint(120, 140), appA,
                              s("OrveloPatternA"), s("Pattern"));
    struct Row
    {
        const char *name;
        QRect inWindow;
        // The encoder takes even sizes only; an odd side loses one pixel to scaling.
        QSize encoded;
    };
    const Row rows[] = {
        {"even sides", QRect(30, 20, 220, 140), QSize(220, 140)},
        {"odd sides", QRect(41, 33, 181, 121), QSize(180, 120)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FrameStreamTarget target;
        target.kind = FrameStreamTarget::Kind::Region;
        target.region = row.inWindow.translated(w.frame.topLeft());
        const QString path = record(target, target.region.size());
        EXPECT_EQ(videoSize(path), row.encoded);
        const QImage decoded = frame(path, 0.5);
        ASSERT_EQ(decoded.size(), row.encoded);
        const QImage expected =
            w.picture.copy(row.inWindow)
                .scaled(row.encoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(blocksDiffer(decoded, decoded.rect(), expected), "");
    }
}

TEST_F(RecordedVideoTest, TheWebcamDiscShowsWhereItIsPlacedUntilDetached)
{
    const QColor grey(90, 90, 120);
    const QSize size(320, 240);
    const auto w = openWindow(flat(size, grey), QPoint(200, 160), appA, s("OrveloFlat"), s("Flat"));
    SyntheticCameraSource::Options options;
    options.size = QSize(320, 180);
    options.interval = 20ms;
    CameraCaptureController camera(
        [options] { return std::make_unique<SyntheticCameraSource>(options); },
        [](const QString &) {
            return MediaDevice{s("synthetic"), s("Synthetic Camera")};
        });
    camera.start(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !camera.latest().isNull(); }, 3000));

    const QRectF first(0.55, 0.5, 0.35, 0.4);
    const QRectF moved(0.05, 0.08, 0.3, 0.45);
    FrameStreamTarget region;
    region.kind = FrameStreamTarget::Kind::Region;
    region.region = w.frame;
    const QString path = record(region, size, false, [&](VideoRecorder &recorder) {
        recorder.attachCamera(camera.frameProvider(), first);
        QTest::qWait(1000);
        recorder.setCameraTargetRect(moved);
        QTest::qWait(1000);
        recorder.detachCamera();
        QTest::qWait(1000);
    });
    camera.stop();

    // The disc's side is the rectangle's shorter side, centred in it, and shows the
    // camera's centre square: green on the left, yellow on the right. A patch in each
    // half, in frame pixels.
    const auto halves = [&](const QRectF &placed) {
        const QSizeF target(placed.width() * size.width(), placed.height() * size.height());
        const double side = std::min(target.width(), target.height());
        const QPointF centre(placed.x() * size.width() + target.width() / 2,
                             placed.y() * size.height() + target.height() / 2);
        return std::pair{QRectF(centre - QPointF(side / 4 + 6, 6), QSizeF(12, 12)).toRect(),
                         QRectF(centre + QPointF(side / 4 - 6, -6), QSizeF(12, 12)).toRect()};
    };
    struct Row
    {
        const char *name;
        double seconds;
        std::optional<QRectF> disc;
    };
    const double duration = mediaDuration(path);
    const Row rows[] = {
        {"attached", 0.5, first},
        {"moved", 1.5, moved},
        {"detached", duration - 0.3, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QImage decoded = frame(path, row.seconds);
        ASSERT_EQ(decoded.size(), size);
        for (const QRectF &placed : {first, moved}) {
            const bool shown = row.disc == placed;
            const auto [left, right] = halves(placed);
            EXPECT_EQ(blocksDiffer(
                          decoded, left,
                          flat(left.size(), shown ? SyntheticCameraSource::centreLeft : grey), 12),
                      "");
            EXPECT_EQ(
                blocksDiffer(decoded, right,
                             flat(right.size(), shown ? SyntheticCameraSource::centreRight : grey),
                             12),
                "");
        }
    }
}

TEST_F(RecordedVideoTest, TheFileLastsUntilTheStopAtThirtyFramesASecond)
{
    QImage flat(QSize(400, 300), QImage::Format_RGB32);
    flat.fill(QColor(30, 140, 200));
    openWindow(flat, QPoint(200, 200), appA, s("OrveloFlat"), s("Flat"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Display;
    target.display = primary();
    const QString path = dir.filePath(s("until-stop.mp4"));
    FrameStreamConfiguration configuration;
    configuration.framesPerSecond = 30;
    VideoRecorder recorder(path, 30, false, false);
    recorder.start(screen->frameStream(target, configuration), nullptr, nullptr,
                   target.display.frame.size());
    const auto started = std::chrono::steady_clock::now();
    for (int step = 0; std::chrono::steady_clock::now() - started < 5s; ++step) {
        desktop->warpPointer(QPoint(100 + (step * 17) % 800, 100 + (step * 7) % 500));
        std::this_thread::sleep_for(10ms);
    }
    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder.stop(), path);
    const double recorded = std::chrono::duration<double>(stopping - started).count();
    const double duration = mediaDuration(path);
    const DroppedFrames dropped = recorder.droppedFrames();
    RecordProperty("recorded_ms", int(recorded * 1000));
    RecordProperty("duration_ms", int(duration * 1000));
    RecordProperty("dropped", int(dropped.total()));
    // The file begins with the first frame, grabbed within a frame of the start, and
    // ends with the last one grabbed before the stop.
    EXPECT_NEAR(duration, recorded, 0.2);
}
