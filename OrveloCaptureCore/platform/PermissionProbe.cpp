#include "platform/PermissionProbe.h"

#include "platform/MediaDeviceCatalog.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool hasVideoCaptureDevice()
{
    return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty();
}

// A microphone the sound server offers, whether a sound card or a virtual source:
// recordings open what it lists.
bool hasAudioCaptureDevice()
{
    return !MediaDeviceCatalog::microphones().isEmpty();
}

class SystemPermissionProbe final : public PermissionProbe
{
public:
    bool isGranted(Permission permission) const override
    {
        switch (permission) {
        case Permission::ScreenRecording:
        case Permission::Accessibility:
            return QGuiApplication::platformName() == u"xcb";
        case Permission::Camera:
            return hasVideoCaptureDevice();
        case Permission::Microphone:
            return hasAudioCaptureDevice();
        }
        return false;
    }

    bool openSettings(Permission permission) override
    {
        // The desktops that have a privacy or device page; elsewhere nothing opens.
        const QString gnomePage = permission == Permission::Camera       ? QStringLiteral("camera")
                                  : permission == Permission::Microphone ? QStringLiteral("sound")
                                                                         : QStringLiteral("privacy");
        return startFirst({{"gnome-control-center", {gnomePage}},
                           {"systemsettings", {}},
                           {"xfce4-settings-manager", {}}});
    }

    bool openKeyboardSettings() override
    {
        return startFirst({{"gnome-control-center", {QStringLiteral("keyboard")}},
                           {"systemsettings", {QStringLiteral("kcm_keyboard")}},
                           {"xfce4-keyboard-settings", {}}});
    }

private:
    struct Candidate
    {
        const char *program;
        QStringList arguments;
    };

    // Starts the first installed settings program of the list.
    static bool startFirst(const std::initializer_list<Candidate> &candidates)
    {
        for (const Candidate &candidate : candidates) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
            if (!path.isEmpty() && QProcess::startDetached(path, candidate.arguments))
                return true;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe()
{
    return std::make_unique<SystemPermissionProbe>();
}
