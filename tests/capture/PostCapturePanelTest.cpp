// The post-capture panel on the test session's display: placement, the one-panel rule,
// the auto-dismiss and its pause while hovered, and every action, with the clipboard
// read back by xclip and the PNGs decoded by ImageMagick.

#include "capture/CaptureHelpers.h"
#include "capture/PostCapturePanel.h"
#include "capture/PostCapturePanelView.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/ToolRun.h"

#include "CaptureSurfaceFixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

CaptureResult capture(QSize size = {900, 600})
{
    return {QUuid::createUuid(), size.isEmpty() ? QImage() : pattern(size),
            CaptureSource::custom(s("Region 900×600")), QDateTime::currentDateTimeUtc(), std::nullopt};
}

// Width, height and format of a PNG as ImageMagick reads it.
QString identify(const QByteArray &png)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("decoded.png"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(png);
    file.close();
    return QString::fromUtf8(runTool(s("identify"), {s("-format"), s("%m %wx%h"), path}).output);
}

class PostCapturePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        actions.annotate = [this](const CaptureResult &r) {
            calls.append(s("annotate"));
            panelShownDuringAction = hud->panel() && hud->panel()->isVisible();
            received = r;
        };
        actions.save = [this](const QImage &image) {
            calls.append(s("save"));
            savedSize = image.size();
        };
        actions.pin = [this](const CaptureResult &r) {
            calls.append(s("pin"));
            received = r;
        };
        actions.alert = [this](const QString &title, const QString &message) {
            alerts.append(title + s(": ") + message);
        };
        hud = std::make_unique<CaptureHUDWindow>(clock, actions);
    }

    void TearDown() override
    {
        hud.reset();
        QTest::qWait(20);
    }

    // Moves fake time on and lets woken work run.
    void tick(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }

    bool shown() const { return hud->panel() && hud->panel()->isVisible(); }

    FakeClock clock;
    CaptureHUDActions actions;
    std::unique_ptr<CaptureHUDWindow> hud;
    QStringList calls;
    QStringList alerts;
    std::optional<CaptureResult> received;
    QSize savedSize;
    bool panelShownDuringAction = false;
};

TEST_F(PostCapturePanelTest, SitsInTheBottomRightCornerOfTheWorkAreaUnderThePointer)
{
    EXPECT_EQ(CaptureHUDWindow::panelOrigin(QRect(0, 0, 1920, 1080)), QPoint(1920 - 320 - 24, 1080 - 220 - 24));
    // A second screen to the right, with a panel along its top edge.
    EXPECT_EQ(CaptureHUDWindow::panelOrigin(QRect(1920, 30, 1280, 994)), QPoint(1920 + 1280 - 344, 30 + 994 - 244));

    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QCursor::setPos(screen->geometry().center());
    hud->present(capture());
    ASSERT_TRUE(shown());
    EXPECT_EQ(hud->panel()->size(), QSize(320, 220));
    EXPECT_EQ(hud->panel()->pos(), CaptureHUDWindow::panelOrigin(screen->availableGeometry()));
    EXPECT_TRUE(hud->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(PostCapturePanelTest, ANewCaptureReplacesThePanelAndGetsAFullSixSeconds)
{
    hud->present(capture());
    QPointer<QWidget> first = hud->panel();
    tick(5s);
    ASSERT_TRUE(shown());

    hud->present(capture());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "the first panel is gone";
    tick(5s);
    EXPECT_TRUE(shown()) << "the second panel has its own six seconds";
    tick(1s);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(hud->isDismissPending());
}

TEST_F(PostCapturePanelTest, ThePanelStaysWhileThePointerRestsOnItAndClosesSixSecondsAfterItLeaves)
{
    hud->present(capture());
    QWidget *panel = hud->panel();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), panel->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(panel, &enter);
    EXPECT_FALSE(hud->isDismissPending());
    tick(20s);
    ASSERT_TRUE(shown());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel, &leave);
    tick(5900ms);
    EXPECT_TRUE(shown());
    tick(100ms);
    EXPECT_FALSE(shown());
}

TEST_F(PostCapturePanelTest, CopyPutsTheFullResolutionPngOnTheClipboardAndCloses)
{
    hud->present(capture({900, 600}));
    QTest::mouseClick(hud->view()->button(s("Copy")), Qt::LeftButton);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(u'\n'));

    const QByteArray png = surfaces::clipboardAs("image/png");
    EXPECT_EQ(identify(png), s("PNG 900x600"));
    EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), pattern({900, 600}));
}

TEST_F(PostCapturePanelTest, ACopyThatFailsSaysSoAndKeepsThePanel)
{
    hud->present(capture(QSize()));
    QTest::mouseClick(hud->view()->button(s("Copy")), Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(s("Could not copy screenshot: ")));
    EXPECT_TRUE(shown());
}

TEST_F(PostCapturePanelTest, EachButtonHandsTheCaptureOnAndClosesThePanelFirstWhereItMust)
{
    struct Row
    {
        const char *name;
        std::function<void(CaptureHUDView &)> click;
        const char *call; // empty: none
    };
    const QList<Row> rows = {
        {"Annotate", [](CaptureHUDView &v) { QTest::mouseClick(v.button(s("Annotate")), Qt::LeftButton); }, "annotate"},
        {"thumbnail", [](CaptureHUDView &v) { QTest::mouseClick(v.thumbnailButton(), Qt::LeftButton); }, "annotate"},
        {"Save", [](CaptureHUDView &v) { QTest::mouseClick(v.button(s("Save")), Qt::LeftButton); }, "save"},
        {"Pin", [](CaptureHUDView &v) { QTest::mouseClick(v.button(s("Pin")), Qt::LeftButton); }, "pin"},
        {"Dismiss", [](CaptureHUDView &v) { QTest::mouseClick(v.button(s("Dismiss")), Qt::LeftButton); }, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        received.reset();
        const CaptureResult result = capture({320, 200});
        hud->present(result);
        row.click(*hud->view());
        EXPECT_FALSE(shown());
        EXPECT_FALSE(hud->isDismissPending());
        EXPECT_EQ(calls, *row.call ? QStringList{s(row.call)} : QStringList{});
        if (received) {
            EXPECT_EQ(received->id, result.id);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(savedSize, QSize(320, 200));
    EXPECT_FALSE(panelShownDuringAction) << "the editor opens after the panel has gone";
}

TEST_F(PostCapturePanelTest, ShareWritesAPrivateFileNamedByTheTimeAndKeepsThePanel)
{
    const QDateTime moment(QDate(2026, 3, 2), QTime(14, 3, 7), Qt::LocalTime);
    clock.setNow(moment.toUTC());
    hud->present(capture({640, 480}));

    const std::optional<QString> path = awaitTask(hud->controller()->prepareShareFile());
    ASSERT_TRUE(path);
    const QFileInfo file(*path);
    EXPECT_EQ(file.fileName(), s("Capture 2026-03-02 14-03-07.png"));
    // Its folder is made fresh for this process and only its user may enter it.
    const QFileInfo folder(file.absolutePath());
    EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(runTool(s("identify"), {s("-format"), s("%m %wx%h"), *path}).output, QByteArray("PNG 640x480"));

    // Sharing again replaces the file; the share menu opens under the button.
    QTest::mouseClick(hud->view()->button(s("Share")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hud->view()->shareMenu() != nullptr; }, 5000));
    QStringList titles;
    for (QAction *item : hud->view()->shareMenu()->actions())
        titles.append(item->text());
    EXPECT_EQ(titles.mid(0, 2), (QStringList{s("Copy File"), s("Open With Default Application")}));
    hud->view()->shareMenu()->close();
    EXPECT_TRUE(shown()) << "sharing leaves the panel up";

    ASSERT_TRUE(hud->controller()->share(CaptureHUDController::ShareTarget::CopyFile, *path));
    const QUrl copied(QString::fromUtf8(surfaces::clipboardAs("text/uri-list")).trimmed());
    EXPECT_EQ(copied.toLocalFile(), *path) << qPrintable(copied.toString());
    EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(u'\n'));
}

TEST_F(PostCapturePanelTest, AShareThatCannotBeMadeSaysSo)
{
    hud->present(capture(QSize()));
    QTest::mouseClick(hud->view()->button(s("Share")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 5000));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(s("Could not share screenshot: ")));
    EXPECT_EQ(hud->view()->shareMenu(), nullptr);
    EXPECT_TRUE(shown());
}

TEST_F(PostCapturePanelTest, ActionsThatAreNotGivenAreDisabledAndClosingTwiceIsHarmless)
{
    CaptureHUDWindow bare(clock, {});
    bare.present(capture({50, 40}));
    EXPECT_FALSE(bare.view()->button(s("Annotate"))->isEnabled());
    EXPECT_FALSE(bare.view()->button(s("Save"))->isEnabled());
    EXPECT_FALSE(bare.view()->button(s("Pin"))->isEnabled());
    EXPECT_TRUE(bare.view()->button(s("Copy"))->isEnabled());
    bare.close();
    bare.close();
    EXPECT_EQ(bare.panel(), nullptr);
}

} // namespace
