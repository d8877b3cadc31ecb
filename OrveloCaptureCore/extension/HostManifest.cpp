#include "extension/HostManifest.h"

#include "platform/UserDefaults.h"
#include "settings/ExtensionIdentity.h"
#include "settings/SettingsKeys.h"

#include <algorithm>

#include <QCoreApplication>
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

// Relative to $XDG_CONFIG_HOME, in the order they are written. The first component is
// the vendor folder: the browser counts as installed only when it exists.
const QStringList &browserManifestFolders()
{
    static const QStringList folders = {
        QStringLiteral("google-chrome/NativeMessagingHosts"),
        QStringLiteral("BraveSoftware/Brave-Browser/NativeMessagingHosts"),
        QStringLiteral("microsoft-edge/NativeMessagingHosts"),
        QStringLiteral("chromium/NativeMessagingHosts"),
    };
    return folders;
}

// Where a packaged build installs the binary; used only when the running process
// cannot name its own executable.
const QString fallbackExecutablePath = QStringLiteral("/usr/local/bin/OrveloCapture");

QString resolvedExecutablePath(const QString &given)
{
    if (!given.isEmpty())
        return given;
    if (QCoreApplication::instance()) {
        const QString running = QCoreApplication::applicationFilePath();
        if (!running.isEmpty())
            return running;
    }
    return fallbackExecutablePath;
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
    const QString path = resolvedExecutablePath(executablePath);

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
    for (const QString &folder : browserManifestFolders()) {
        const QString manifestFolder = config.filePath(folder);
        const QString manifestPath = manifestFolder + u'/' + fileName;
        if (isCurrent(manifestPath, originArray, path))
            continue;
        const QString vendor = folder.section(u'/', 0, 0);
        if (!QFileInfo(config.filePath(vendor)).isDir())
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
