// Saving a capture to a file (read back by ImageMagick's identify, which shares no
// code with ours) and sampling a colour from the screen onto the clipboard.

#include "OverlayTestSupport.h"
#include "capture/CaptureHelpers.h"
#include "capture/ColorSampler.h"
#include "capture/OverlayWindow.h"
#include "capture/SaveToDisk.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace overlaytest;

namespace {

QImage sample()
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(QColor(250, 128, 3));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 8, 8), QColor(10, 200, 30));
    return image;
}

struct Alert
{
    QString title;
    QString message;
};

class SaveToDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saver.setAlert([this](const QString &title, const QString &message) {
            alerts.append({title, message});
        });
    }

    // The chooser answers `path` (nothing: cancelled), remembering the proposed name.
    void answer(std::optional<QString> path)
    {
        saver.setFileChooser(
            [this, path](const QString &name, std::function<void(std::optional<QString>)> done) {
                proposed.append(name);
                done(path);
            });
    }

    QTemporaryDir folder;
    FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::LocalTime).toUTC()};
    SaveToDisk saver{clock};
    QList<Alert> alerts;
    QStringList proposed;
};

} // namespace

TEST_F(SaveToDiskTest, TheChosenFileIsAPngOthersCanRead)
{
    const QString path = folder.filePath(s("shot.png"));
    answer(path);
    QSignalSpy finished(&saver, &SaveToDisk::finished);
    saver.save(sample());
    EXPECT_EQ(proposed, QStringList{s("Capture 2026-03-05 14-07-09.png")});
    // Written off the GUI thread; `finished` tells when.
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().at(1).toBool());
    EXPECT_TRUE(alerts.isEmpty());

    const ToolRun info = runTool(s("identify"), {s("-format"), s("%m %w %h"), path});
    ASSERT_EQ(info.exitCode, 0) << info.errors.constData();
    EXPECT_EQ(info.output, "PNG 64 48");
    const ToolRun pixels =
        runTool(s("convert"), {path, s("-format"), s("%[hex:p{1,1}] %[hex:p{20,20}]"), s("info:")});
    ASSERT_EQ(pixels.exitCode, 0) << pixels.errors.constData();
    EXPECT_TRUE(pixels.output.startsWith("0AC81E")) << pixels.output.constData();
    EXPECT_TRUE(pixels.output.contains(" FA8003")) << pixels.output.constData();
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{s("shot.png")});
}

TEST_F(SaveToDiskTest, CancelFailureAndReplacement)
{
    const QString existing = folder.filePath(s("kept.png"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }
    struct Row
    {
        const char *name;
        std::optional<QString> path;
        QImage image;
        int alerts;
    } rows[] = {
        {"cancelled", std::nullopt, sample(), 0},
        {"a folder that does not exist", folder.filePath(s("missing/shot.png")), sample(), 1},
        {"an image that cannot be encoded", existing, QImage(), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.clear();
        answer(row.path);
        LogCapture log;
        QSignalSpy finished(&saver, &SaveToDisk::finished);
        saver.save(row.image);
        if (row.path) {
            ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
        }
        ASSERT_EQ(alerts.size(), row.alerts);
        if (row.alerts) {
            EXPECT_EQ(alerts.first().title, s("Could not save capture"));
            EXPECT_FALSE(alerts.first().message.isEmpty());
            EXPECT_TRUE(log.contains(s("Failed to save capture: ")));
        }
    }
    // A failed write leaves the file that was there untouched.
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old contents");
    kept.close();

    // Replacing, once the user has confirmed it.
    answer(existing);
    QSignalSpy replaced(&saver, &SaveToDisk::finished);
    saver.save(sample());
    ASSERT_TRUE(!replaced.isEmpty() || replaced.wait(5000));
    EXPECT_EQ(QImage(existing).size(), QSize(64, 48));
    EXPECT_FALSE(QFile::exists(folder.filePath(s("missing"))));
}

TEST(ColorSamplerTest, ColoursBecomeTruncatedHexText)
{
    struct Row
    {
        const char *name;
        QColor color;
        const char *text;
    } rows[] = {
        {"white", QColor(Qt::white), "#FFFFFF"},
        {"black", QColor(Qt::black), "#000000"},
        {"half is 7F, not 80", QColor::fromRgbF(1, 0.5, 0), "#FF7F00"},
        {"an 8-bit 128 stays 80", QColor(128, 128, 128), "#808080"},
        {"every 8-bit value keeps its digits", QColor(1, 254, 171), "#01FEAB"},
        {"other colour models convert", QColor::fromHsv(0, 255, 255), "#FF0000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColorSampler::toHex(row.color), s(row.text));
        EXPECT_EQ(ColorSampler::colorText(row.color), s(row.text));
    }
    EXPECT_EQ(ColorSampler::toHex(QColor()), std::nullopt);
    EXPECT_FALSE(ColorSampler::colorText(QColor()).isEmpty());
    EXPECT_EQ(ColorSampler::toHex(QColor::fromRgbF(1.5f, 0, 0).toExtendedRgb()), std::nullopt);
}

// The sampler over the real display: a click picks the pixel the still image shows
// there, Esc and a right click pick nothing, and the keyboard is free again after.
TEST(ColorSamplerTest, AClickPicksThePixelUnderThePointer)
{
    if (!onX11())
        GTEST_SKIP() << "needs the X display";
    X11TestDesktop desktop;
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(12, 200, 99));
    const X11TestDesktop::Window shown =
        desktop.open(picture, QPoint(300, 200), s("Swatch"), 5151, s("Swatch"));

    struct Row
    {
        const char *name;
        std::function<void(QWidget *)> act;
        std::optional<QColor> expected;
    } rows[] = {
        {"left click",
         [&](QWidget *w) {
             mouse(w, QEvent::MouseButtonPress, shown.frame.center() - w->geometry().topLeft());
         },
         QColor(12, 200, 99)},
        {"Esc", [](QWidget *w) { key(w, Qt::Key_Escape); }, std::nullopt},
        {"right click",
         [](QWidget *w) { mouse(w, QEvent::MouseButtonPress, QPoint(2, 2), Qt::RightButton); },
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ColorSampler sampler;
        std::optional<std::optional<QColor>> got;
        sampler.start([&](std::optional<QColor> color) { got = color; });
        ASSERT_TRUE(sampler.isShowing());
        ASSERT_TRUE(waitForKeyboard(true));
        row.act(sampler.windows().last());
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, row.expected);
        EXPECT_FALSE(sampler.isShowing());
        EXPECT_TRUE(waitForKeyboard(false));
    }
    desktop.close(shown);
}

TEST(ColorSamplerTest, NoScreenMeansNoColour)
{
    ColorSampler sampler;
    sampler.setScreenFrames({});
    std::optional<std::optional<QColor>> got;
    sampler.start([&](std::optional<QColor> color) { got = color; });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);
}
