#pragma once

#include <QList>
#include <QString>

#include <optional>

// A camera or microphone as pickers and settings see it: `id` is what the settings
// store ("recording_camera_device_id", "recording_mic_device_id"; for a microphone the
// sound server's source name), `name` what menus show.
struct MediaDevice
{
    QString id;
    QString name;
    bool operator==(const MediaDevice &) const = default;
};

// One row of a device picker: `value` is stored when it is chosen (empty: the system
// default), `label` is shown.
struct DevicePickerRow
{
    QString value;
    QString label;
    bool operator==(const DevicePickerRow &) const = default;
};

// The connected cameras and microphones, asked afresh at every call so a device
// plugged in or out shows in the next menu; and what a saved device id comes to.
// Keeps no state; any thread.
namespace MediaDeviceCatalog {

inline const QString notConnectedLabel = QStringLiteral("Previously selected device (not connected)");

QList<MediaDevice> cameras();
// Sources of the sound server that are microphones (the monitors of outputs left out).
QList<MediaDevice> microphones();

// The default row, one row per device in the given order, and a last row for a saved
// id that no connected device has, so a picker bound to it still shows a selection.
QList<DevicePickerRow> options(const QList<MediaDevice> &devices, const QString &savedID,
                               const QString &defaultLabel);

// The camera to open: the saved one while it is connected, else the system's default
// camera; nothing when there is no camera at all.
std::optional<MediaDevice> resolveCamera(const QString &savedID);
std::optional<MediaDevice> resolveCamera(const QString &savedID, const QList<MediaDevice> &connected,
                                         const std::optional<MediaDevice> &defaultCamera);

// The microphone to record from: the saved id while that microphone is connected;
// nothing means the system default.
std::optional<QString> resolveMicrophoneID(const QString &savedID);
std::optional<QString> resolveMicrophoneID(const QString &savedID, const QList<MediaDevice> &connected);

} // namespace MediaDeviceCatalog
