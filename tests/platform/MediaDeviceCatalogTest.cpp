// The cameras and microphones pickers and recordings see, and what a saved id comes to.

#include "platform/MediaDeviceCatalog.h"
#include "platform/PermissionProbe.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const MediaDevice mic{s("alsa_input.usb-mic"), s("USB Microphone")};
const MediaDevice twinA{s("cam-a"), s("HD Webcam")};
const MediaDevice twinB{s("cam-b"), s("HD Webcam")};

} // namespace

TEST(MediaDeviceCatalog, PickerRowsStartWithTheDefaultAndKeepAnUnpluggedChoiceVisible)
{
    const QString label = s("System default");
    const DevicePickerRow fallback{QString(), label};
    const DevicePickerRow missing{s("gone"), MediaDeviceCatalog::notConnectedLabel};
    struct Row
    {
        const char *name;
        QList<MediaDevice> devices;
        QString saved;
        QList<DevicePickerRow> rows;
    };
    const QList<Row> rows{
        {"no devices", {}, {}, {fallback}},
        {"no devices, a saved one", {}, s("gone"), {fallback, missing}},
        {"saved and connected", {mic}, mic.id, {fallback, {mic.id, mic.name}}},
        {"saved and unplugged", {mic}, s("gone"), {fallback, {mic.id, mic.name}, missing}},
        {"two of one name", {twinA, twinB}, {}, {fallback, {s("cam-a"), s("HD Webcam")}, {s("cam-b"), s("HD Webcam")}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MediaDeviceCatalog::options(row.devices, row.saved, label), row.rows);
    }
}

TEST(MediaDeviceCatalog, ASavedDeviceCountsOnlyWhileConnected)
{
    const QList<MediaDevice> cameras{twinA, twinB};
    struct Row
    {
        const char *name;
        QString saved;
        std::optional<MediaDevice> defaultCamera;
        std::optional<MediaDevice> camera;
        bool logged;
    };
    const QList<Row> rows{
        {"saved, connected", s("cam-b"), twinA, twinB, false},
        {"saved, unplugged", s("gone"), twinA, twinA, true},
        {"none saved", {}, twinA, twinA, false},
        {"no default camera", s("gone"), std::nullopt, twinA, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(MediaDeviceCatalog::resolveCamera(row.saved, cameras, row.defaultCamera), row.camera);
        EXPECT_EQ(log.contains(s("Saved camera is not connected; using the default camera")), row.logged);
    }
    EXPECT_EQ(MediaDeviceCatalog::resolveCamera(s("gone"), {}, std::nullopt), std::nullopt);

    LogCapture log;
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(mic.id, {mic}), mic.id);
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(QString(), {mic}), std::nullopt);
    EXPECT_FALSE(log.contains(s("Saved microphone is not connected")));
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(s("gone"), {mic}), std::nullopt);
    EXPECT_TRUE(log.contains(s("Saved microphone is not connected; using the system default")));
}

TEST(MediaDeviceCatalog, TheSessionsMicrophonesAreItsSoundServersInputSourcesAndThereIsNoCamera)
{
    // What the sound server itself lists, outputs' monitors left out.
    const ToolRun pactl = runTool(s("pactl"), {s("list"), s("short"), s("sources")});
    ASSERT_EQ(pactl.exitCode, 0) << pactl.errors.toStdString();
    QStringList expected;
    for (const QByteArray &line : pactl.output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1 && !fields[1].endsWith(".monitor"))
            expected.append(QString::fromUtf8(fields[1]));
    }
    ASSERT_FALSE(expected.isEmpty());
    QStringList listed;
    for (const MediaDevice &device : MediaDeviceCatalog::microphones())
        listed.append(device.id);
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(s("orv_mic2")), s("orv_mic2"));
    EXPECT_TRUE(makeSystemPermissionProbe()->isGranted(PermissionProbe::Permission::Microphone));

    if (!QDir(s("/dev")).entryList({s("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(MediaDeviceCatalog::cameras().isEmpty());
    EXPECT_EQ(MediaDeviceCatalog::resolveCamera(QString()), std::nullopt);
}
