#include "settingswindow/SettingsServices.h"

#include "extension/BrowserDetection.h"
#include "extension/NativeMessagingHost.h"
#include "history/DesktopFileManager.h"
#include "tours/OCREngine.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace {

std::optional<QString> chooseFolderWithDialog(QWidget *parent, const QString &start)
{
    QFileDialog dialog(parent, QStringLiteral("Choose where screenshots and recordings are saved"),
                       start);
    dialog.setObjectName(QStringLiteral("saveLocationDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The same dialog on every desktop, and one the tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

SettingsServices withSystemDefaults(SettingsServices services)
{
    if (!services.cameras)
        services.cameras = &MediaDeviceCatalog::cameras;
    if (!services.microphones)
        services.microphones = &MediaDeviceCatalog::microphones;
    if (!services.textRecognitionAvailable)
        services.textRecognitionAvailable = &OCREngine::isAvailable;
    if (!services.chooseFolder)
        services.chooseFolder = &chooseFolderWithDialog;
    if (!services.openFolder)
        services.openFolder = &DesktopFileManager::openFolder;
    if (!services.openUrl)
        services.openUrl = [](const QUrl &address) { QDesktopServices::openUrl(address); };
    if (!services.openInExtensionBrowser) {
        services.openInExtensionBrowser = [openUrl = services.openUrl](const QUrl &address) {
            if (const std::optional<BrowserDetection::Browser> browser =
                    BrowserDetection::preferredChromium())
                BrowserDetection::open(address, *browser);
            else
                openUrl(address);
        };
    }
    if (!services.installHostManifests && services.defaults) {
        services.installHostManifests = [defaults = services.defaults] {
            NativeMessagingHost::installManifestIfNeeded(*defaults);
        };
    }
    return services;
}
