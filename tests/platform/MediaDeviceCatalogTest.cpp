// The cameras and microphones pickers and recordings see, and what a saved id comes to.

#include "platform/MediaDeviceCatalog.h"
#include "platform/PermissionProbe.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

const MediaDevice mic{u8("alsa_input.usb-mic"), u8("USB Microphone")};
const MediaDevice twinA{u8("cam-a"), u8("HD Webcam")};
const MediaDevice twinB{u8("cam-b"), u8("HD Webcam")};

} // namespace

TEST(MediaDeviceCatalog, PickerRowsStartWithTheDefaultAndKeepAnUnpluggedChoiceVisible)
{
    const QString label = u8("System default");
    const DevicePickerRow fallback{QString(), label};
    const DevicePickerRow missing{u8("gone"), MediaDeviceCatalog::notConnectedLabel};
    struct Row
    {
        const char *name;
        QList<MediaDevice> devices;
        QString saved;
        QList<DevicePickerRow> rows;
    };
    const QList<Row> rows{
        {"no devices", {}, {}, {fallback}},
        {"no devices, a saved one", {}, u8("gone"), {fallback, missing}},
        {"saved and connected", {mic}, mic.id, {fallback, {mic.id, mic.name}}},
        {"saved and unplugged", {mic}, u8("gone"), {fallback, {mic.id, mic.name}, missing}},
        {"two of one name", {twinA, twinB}, {}, {fallback, {u8("cam-a"), u8("HD Webcam")}, {u8("cam-b"), u8("HD Webcam")}}},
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
        {"saved, connected", u8("cam-b"), twinA, twinB, false},
        {"saved, unplugged", u8("gone"), twinA, twinA, true},
        {"none saved", {}, twinA, twinA, false},
        {"no default camera", u8("gone"), std::nullopt, twinA, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(MediaDeviceCatalog::resolveCamera(row.saved, cameras, row.defaultCamera), row.camera);
        EXPECT_EQ(log.contains(u8("Saved camera is not connected; using the default camera")), row.logged);
    }
    EXPECT_EQ(MediaDeviceCatalog::resolveCamera(u8("gone"), {}, std::nullopt), std::nullopt);

    LogCapture log;
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(mic.id, {mic}), mic.id);
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(QString(), {mic}), std::nullopt);
    EXPECT_FALSE(log.contains(u8("Saved microphone is not connected")));
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(u8("gone"), {mic}), std::nullopt);
    EXPECT_TRUE(log.contains(u8("Saved microphone is not connected; using the system default")));
}

TEST(MediaDeviceCatalog, TheSessionsMicrophonesAreItsSoundServersInputSourcesAndThereIsNoCamera)
{
    // What the sound server itself lists, outputs' monitors left out.
    const ToolRun pactl = runTool(u8("pactl"), {u8("list"), u8("short"), u8("sources")});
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
    EXPECT_EQ(MediaDeviceCatalog::resolveMicrophoneID(u8("orv_mic2")), u8("orv_mic2"));
    EXPECT_TRUE(makeSystemPermissionProbe()->isGranted(PermissionProbe::Permission::Microphone));

    if (!QDir(u8("/dev")).entryList({u8("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(MediaDeviceCatalog::cameras().isEmpty());
    EXPECT_EQ(MediaDeviceCatalog::resolveCamera(QString()), std::nullopt);
}
