#include "extension/HostManifest.h"

#include "extension/BrowserDetection.h"
#include "platform/DesktopApplications.h"
#include "platform/LaunchableExecutable.h"
#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"
#include "settings/SettingsKeys.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

namespace {

Q_LOGGING_CATEGORY(lcHostManifest, "com.orvelo.capture.NativeMessaging")

// The user-data folders of the known browsers, each once, in table order.
QStringList browserConfigFolders()
{
    QStringList folders;
    for (const BrowserDetection::KnownBrowser &known : BrowserDetection::knownBrowsers()) {
        if (!folders.contains(known.configFolder))
            folders.append(known.configFolder);
    }
    return folders;
}

// A browser gets a manifest when it has run (its folder exists) or is installed (it may
// be offered, and its first start then finds the host already there).
bool isInstalled(const QDir &config, const QString &configFolder,
                 const QMap<QString, QString> &applications)
{
    if (QFileInfo(config.filePath(configFolder)).isDir())
        return true;
    for (const BrowserDetection::KnownBrowser &known : BrowserDetection::knownBrowsers()) {
        if (known.configFolder == configFolder && applications.contains(known.desktopId) &&
            DesktopApplications::readEntry(known.desktopId, applications.value(known.desktopId)))
            return true;
    }
    return false;
}

// An existing manifest is kept when it already names this executable and exactly
// these origins in this order; anything unreadable or different is rewritten.
bool isCurrent(const QString &manifestPath, const QJsonArray &origins,
               const QString &executablePath)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    const QJsonObject manifest = document.object();
    const QJsonValue path = manifest.value(QStringLiteral("path"));
    return manifest.value(QStringLiteral("allowed_origins")) == QJsonValue(origins) &&
           path.isString() && path.toString() == executablePath;
}

bool writeManifest(const QString &manifestPath, const QByteArray &data)
{
    QSaveFile file(manifestPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

namespace HostManifest {

void installIfNeeded(UserDefaults &defaults, const QString &configHome,
                     const QString &executablePath)
{
    const QString path = executablePath.isEmpty() ? LaunchableExecutable::path() : executablePath;

    const QString builtIn = ExtensionIdentity::builtInId;
    QString override = ExtensionIdentity::overrideId(defaults);
    if (override == builtIn) {
        defaults.set(SettingsKeys::chromeExtensionId, QString());
        override.clear();
    }

    const QStringList origins =
        ExtensionIdentity::allowedOrigins(ExtensionIdentity::effectiveIds(builtIn, override));
    const bool wildcard = std::any_of(origins.cbegin(), origins.cend(),
                                      [](const QString &origin) { return origin.contains(u'*'); });
    if (origins.isEmpty() || wildcard) {
        qCCritical(lcHostManifest,
                   "NM manifest NOT installed — no concrete extension origins resolved.");
        return;
    }

    // Built as an object, not as text, so that an odd override id stays one string.
    const QJsonArray originArray = QJsonArray::fromStringList(origins);
    const QJsonObject manifest{
        {QStringLiteral("name"), hostName},
        {QStringLiteral("description"), QStringLiteral("Orvelo Desktop - Desktop companion")},
        {QStringLiteral("path"), path},
        {QStringLiteral("type"), QStringLiteral("stdio")},
        {QStringLiteral("allowed_origins"), originArray},
    };
    const QByteArray data = QJsonDocument(manifest).toJson(QJsonDocument::Indented);

    const QDir config(configHome);
    const QMap<QString, QString> applications = DesktopApplications::applicationFiles();
    for (const QString &folder : browserConfigFolders()) {
        const QString manifestFolder =
            config.filePath(folder + QStringLiteral("/NativeMessagingHosts"));
        const QString manifestPath = manifestFolder + u'/' + fileName;
        if (isCurrent(manifestPath, originArray, path))
            continue;
        if (!isInstalled(config, folder, applications))
            continue;
        // A failure here leaves the old manifest in place; the next set-up tries again.
        QDir().mkpath(manifestFolder);
        if (!writeManifest(manifestPath, data)) {
            qCWarning(lcHostManifest).noquote()
                << "Could not write native messaging manifest at" << manifestPath;
            continue;
        }
        qCInfo(lcHostManifest).noquote()
            << "Installed native messaging manifest at" << manifestPath;
    }
}

} // namespace HostManifest
