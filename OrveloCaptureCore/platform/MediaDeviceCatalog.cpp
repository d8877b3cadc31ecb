// The devices themselves come from the multimedia module (MultimediaModule.cpp); what
// follows only chooses among them.

#include "platform/MediaDeviceCatalog.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMediaDevices, "com.orvelo.capture.MediaDevices")

namespace {

bool contains(const QList<MediaDevice> &devices, const QString &id)
{
    return std::any_of(devices.begin(), devices.end(), [&id](const MediaDevice &d) { return d.id == id; });
}

} // namespace

namespace MediaDeviceCatalog {

QList<DevicePickerRow> options(const QList<MediaDevice> &devices, const QString &savedID, const QString &defaultLabel)
{
    QList<DevicePickerRow> rows{{QString(), defaultLabel}};
    for (const MediaDevice &device : devices)
        rows.append({device.id, device.name});
    if (!savedID.isEmpty() && !contains(devices, savedID))
        rows.append({savedID, notConnectedLabel});
    return rows;
}

std::optional<MediaDevice> resolveCamera(const QString &savedID, const QList<MediaDevice> &connected,
                                         const std::optional<MediaDevice> &defaultCamera)
{
    if (!savedID.isEmpty()) {
        const auto saved = std::find_if(connected.begin(), connected.end(),
                                        [&savedID](const MediaDevice &d) { return d.id == savedID; });
        if (saved != connected.end())
            return *saved;
        qCInfo(lcMediaDevices) << "Saved camera is not connected; using the default camera";
    }
    if (defaultCamera)
        return defaultCamera;
    if (!connected.isEmpty())
        return connected.first();
    return std::nullopt;
}

std::optional<QString> resolveMicrophoneID(const QString &savedID)
{
    return resolveMicrophoneID(savedID, microphones());
}

std::optional<QString> resolveMicrophoneID(const QString &savedID, const QList<MediaDevice> &connected)
{
    if (savedID.isEmpty())
        return std::nullopt;
    if (contains(connected, savedID))
        return savedID;
    qCInfo(lcMediaDevices) << "Saved microphone is not connected; using the system default";
    return std::nullopt;
}

} // namespace MediaDeviceCatalog
