#include "settingswindow/SettingsServices.h"

#include "BuildSettings.h"
#include "extension/BrowserDetection.h"
#include "extension/NativeMessagingHost.h"
#include "history/DesktopFileManager.h"
#include "tours/OCREngine.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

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

std::optional<SettingsServices::ExtensionBrowser> preferredChromium()
{
    const std::optional<BrowserDetection::Browser> browser = BrowserDetection::preferredChromium();
    if (!browser)
        return std::nullopt;
    return SettingsServices::ExtensionBrowser{
        browser->name,
        [found = *browser](const QUrl &address) { BrowserDetection::open(address, found); }};
}

} // namespace

std::optional<QString> findUnpackedExtensionFolder()
{
    const QString folderName = QStringLiteral("chrome-extension");
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QDir bin(QCoreApplication::applicationDirPath());
        candidates.append(
            QDir::cleanPath(bin.filePath(QStringLiteral("../share/OrveloCapture/") + folderName)));
    }
    // Empty in builds configured without a source checkout to point at.
    if (const QString source = QString::fromUtf8(BuildSettings::extensionSourceFolder);
        !source.isEmpty())
        candidates.append(QDir::cleanPath(source));
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return std::nullopt;
}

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
    if (!services.findExtensionBrowser)
        services.findExtensionBrowser = &preferredChromium;
    if (!services.installHostManifests && services.defaults) {
        services.installHostManifests = [defaults = services.defaults] {
            NativeMessagingHost::installManifestIfNeeded(*defaults);
        };
    }
    if (!services.unpackedExtensionFolder)
        services.unpackedExtensionFolder = &findUnpackedExtensionFolder;
    return services;
}
