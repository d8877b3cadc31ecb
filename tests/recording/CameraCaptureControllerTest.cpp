// The camera controller over the synthetic camera: which camera a start and a switch
// open, what they leave alone, the newest frame across threads, and what stopping
// leaves for the recorder. One test opens a real camera when the machine has one.

#include "recording/CameraCaptureController.h"

#include "platform/CameraSource.h"
#include "support/LogCapture.h"
#include "support/SyntheticCameraSource.h"
#include "support/Utf8.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

const MediaDevice deskCamera{s("cam-desk"), s("Desk Camera")};
const MediaDevice usbCamera{s("cam-usb"), s("USB Camera")};

SyntheticCameraSource::Options smallSideBands()
{
    SyntheticCameraSource::Options options;
    options.size = QSize(64, 36);
    return options;
}

// Two connected cameras, the desk one the system's default; every source the
// controller asks for is made here and listed, in order.
class CameraControllerTest : public ::testing::Test
{
protected:
    QList<MediaDevice> connected{deskCamera, usbCamera};
    std::optional<MediaDevice> systemDefault = deskCamera;
    SyntheticCameraSource::Options sourceOptions = smallSideBands();
    std::vector<SyntheticCameraSource *> made;

    std::unique_ptr<CameraCaptureController> makeController()
    {
        auto factory = [this]() -> std::unique_ptr<CameraSource> {
            auto source = std::make_unique<SyntheticCameraSource>(sourceOptions);
            made.push_back(source.get());
            return source;
        };
        auto resolve = [this](const QString &savedID) {
            return MediaDeviceCatalog::resolveCamera(savedID, connected, systemDefault);
        };
        return std::make_unique<CameraCaptureController>(factory, resolve);
    }

    // Runs what switchDevice queued.
    static void settle() { QCoreApplication::processEvents(); }
};

TEST_F(CameraControllerTest, StartOpensTheSavedCameraElseTheDefaultAndLogsItsName)
{
    struct Row
    {
        const char *name;
        const char *savedID;
        MediaDevice opened;
    };
    const Row rows[] = {
        {"no saved camera: the default", "", deskCamera},
        {"the saved camera while connected", "cam-usb", usbCamera},
        {"a saved camera unplugged: the default", "cam-gone", deskCamera},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        made.clear();
        LogCapture log;
        auto controller = makeController();
        controller->start(s(row.savedID));
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->openedID(), row.opened.id);
        EXPECT_TRUE(made[0]->isRunning());
        EXPECT_EQ(controller->currentDeviceID(), row.opened.id);
        EXPECT_TRUE(log.contains(s("Camera capture started on ") + row.opened.name))
            << log.lines().join(u'\n').toStdString();
    }
}

TEST_F(CameraControllerTest, StartFailsWithTheUsersSentenceAndLeavesNothingRunning)
{
    struct Row
    {
        const char *name;
        bool camerasConnected;
        bool sourceRefuses;
        CameraError expected;
        const char *message;
    };
    const Row rows[] = {
        {"no camera at all", false, false, CameraError::noCamera(), "No camera found."},
        {"the camera refuses to open", true, true, CameraError::cannotAddInput(),
         "Cannot add camera input to the capture session."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        connected =
            row.camerasConnected ? QList<MediaDevice>{deskCamera, usbCamera} : QList<MediaDevice>{};
        systemDefault = row.camerasConnected ? std::optional(deskCamera) : std::nullopt;
        sourceOptions.refusedIDs =
            row.sourceRefuses ? QSet<QString>{deskCamera.id} : QSet<QString>{};
        auto controller = makeController();
        try {
            controller->start(QString());
            ADD_FAILURE() << "start succeeded";
        } catch (const CameraError &error) {
            EXPECT_EQ(error, row.expected);
            EXPECT_EQ(error.userFacingMessage(), s(row.message));
        }
        EXPECT_FALSE(controller->isRunning());
        EXPECT_TRUE(controller->currentDeviceID().isEmpty());
    }
}

TEST_F(CameraControllerTest, ASecondStartKeepsTheRunningCamera)
{
    auto controller = makeController();
    controller->start(deskCamera.id);
    EXPECT_NO_THROW(controller->start(usbCamera.id));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->isRunning());
    EXPECT_EQ(controller->currentDeviceID(), deskCamera.id);
}

TEST_F(CameraControllerTest, SwitchingReplacesTheCameraOnlyWhenAnotherOneOpens)
{
    struct Row
    {
        const char *name;
        const char *startID;
        const char *switchID;
        bool usbRefuses;
        bool allUnplugged; // after the start
        const char *expectedID;
        size_t sourcesMade;
        const char *logged;
    };
    const Row rows[] = {
        {"another connected camera", "cam-desk", "cam-usb", false, false, "cam-usb", 2,
         "Camera switched to USB Camera"},
        {"the camera in use", "cam-desk", "cam-desk", false, false, "cam-desk", 1, nullptr},
        {"an unplugged camera: the default", "cam-usb", "cam-gone", false, false, "cam-desk", 2,
         "Camera switched to Desk Camera"},
        {"an unplugged camera whose fallback is in use", "cam-desk", "cam-gone", false, false,
         "cam-desk", 1, nullptr},
        {"no camera to resolve at all", "cam-desk", "cam-usb", false, true, "cam-desk", 1, nullptr},
        {"a camera that will not open", "cam-desk", "cam-usb", true, false, "cam-desk", 2,
         "Cannot open camera USB Camera; kept the previous one"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        made.clear();
        sourceOptions.refusedIDs = row.usbRefuses ? QSet<QString>{usbCamera.id} : QSet<QString>{};
        connected = {deskCamera, usbCamera};
        systemDefault = deskCamera;
        LogCapture log;
        auto controller = makeController();
        controller->start(s(row.startID));
        if (row.allUnplugged) {
            connected.clear();
            systemDefault.reset();
        }

        controller->switchDevice(s(row.switchID));
        // The caller is not kept waiting: nothing has changed yet.
        EXPECT_EQ(made.size(), 1u);
        EXPECT_EQ(controller->currentDeviceID(), s(row.startID));
        settle();

        EXPECT_EQ(controller->currentDeviceID(), s(row.expectedID));
        ASSERT_EQ(made.size(), row.sourcesMade);
        const bool switched = s(row.expectedID) != s(row.startID);
        // The camera kept runs on; a replaced one is stopped before the new one starts.
        if (switched) {
            EXPECT_TRUE(made.back()->isRunning());
            EXPECT_EQ(made.back()->openedID(), s(row.expectedID));
            ASSERT_TRUE(made.back()->deliverFrame());
            EXPECT_FALSE(controller->latest().isNull());
        } else {
            EXPECT_TRUE(made.front()->isRunning());
        }
        if (row.logged) {
            EXPECT_TRUE(log.contains(s(row.logged))) << log.lines().join(u'\n').toStdString();
        }
    }
}

TEST_F(CameraControllerTest, ASwitchQueuedBeforeStopDoesNotTurnTheCameraBackOn)
{
    auto controller = makeController();
    controller->start(deskCamera.id);
    controller->switchDevice(usbCamera.id);
    controller->stop();
    settle();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(controller->currentDeviceID().isEmpty());
}

TEST_F(CameraControllerTest, FramesReachLatestAndTheProviderUntilStopOrDestruction)
{
    auto controller = makeController();
    QSignalSpy updated(controller.get(), &CameraCaptureController::frameUpdated);
    const CameraCaptureController::FrameProvider provider = controller->frameProvider();
    EXPECT_TRUE(provider().isNull());

    controller->start(deskCamera.id);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(made[0]->deliverFrame());
    const QImage expected = SyntheticCameraSource::paint(sourceOptions.size, sourceOptions.pattern);
    EXPECT_EQ(controller->latest(), expected);
    EXPECT_EQ(provider(), expected);
    EXPECT_EQ(updated.count(), 0) << "announced on the controller's thread, not the camera's";
    settle();
    EXPECT_EQ(updated.count(), 1) << "five frames in one turn of the event loop make one signal";

    controller->stop();
    EXPECT_TRUE(controller->latest().isNull());
    EXPECT_TRUE(provider().isNull());
    EXPECT_TRUE(controller->currentDeviceID().isEmpty());

    // Started again, the same provider serves the new frames, until the controller is gone.
    made.clear();
    controller->start(usbCamera.id);
    ASSERT_TRUE(made[0]->deliverFrame());
    EXPECT_FALSE(provider().isNull());
    controller.reset();
    EXPECT_TRUE(provider().isNull());
}

// One thread keeps replacing the newest frame while others read it; a reader must only
// ever see whole frames, and once stop() returns no late frame may come back. Run under
// the ASan build too.
TEST_F(CameraControllerTest, TheNewestFrameIsReplacedAndReadAcrossThreads)
{
    sourceOptions.size = QSize(48, 32);
    sourceOptions.pattern = SyntheticCameraSource::Pattern::sequence;
    sourceOptions.interval = std::chrono::milliseconds(1);
    auto controller = makeController();
    const CameraCaptureController::FrameProvider provider = controller->frameProvider();
    controller->start(deskCamera.id);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> framesSeen{0};
    auto reader = [&] {
        QRgb last = 0;
        while (!done) {
            const QImage frame = provider();
            if (frame.isNull())
                continue;
            const QRgb first = frame.pixel(0, 0);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (frame.pixel(x, y) != first)
                        ++torn;
            if (first != last)
                ++framesSeen;
            last = first;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 300)
        (void)controller->latest();
    const int delivered = made[0]->framesDelivered(); // the source goes with stop()

    controller->stop();
    EXPECT_TRUE(provider().isNull());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(provider().isNull()) << "a frame arrived after stop";
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(framesSeen.load(), 10);
    EXPECT_GT(delivered, 10);
}

TEST(CameraSourceTest, AnUnknownCameraDoesNotOpen)
{
    const std::unique_ptr<CameraSource> source = makeCameraSource();
    EXPECT_FALSE(source->open(s("/dev/no-such-camera")));
    source->start([](const QImage &) { ADD_FAILURE() << "a frame from a camera never opened"; });
    source->stop();
}

// The real camera path: frames from the default camera where one is connected, the
// user's sentence where none is (as on CI).
TEST(CameraSourceTest, TheDefaultCameraDeliversBgraFramesOrStartSaysNoCameraFound)
{
    CameraCaptureController controller([] { return makeCameraSource(); });
    if (MediaDeviceCatalog::cameras().isEmpty()) {
        try {
            controller.start(QString());
            ADD_FAILURE() << "start succeeded without a camera";
        } catch (const CameraError &error) {
            EXPECT_EQ(error.userFacingMessage(), s("No camera found."));
        }
        EXPECT_FALSE(controller.isRunning());
        return;
    }
    controller.start(QString());
    EXPECT_FALSE(controller.currentDeviceID().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.latest().isNull(); }, 10000));
    const QImage frame = controller.latest();
    EXPECT_TRUE(frame.format() == QImage::Format_RGB32 ||
                frame.format() == QImage::Format_ARGB32_Premultiplied)
        << frame.format();
    controller.stop();
    EXPECT_TRUE(controller.latest().isNull());
}

} // namespace
