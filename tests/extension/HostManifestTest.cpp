#include "extension/HostManifest.h"

#include "extension/BrowserDetection.h"
#include "platform/LaunchableExecutable.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/MimeAppsList.h"
#include "support/QStringPrinting.h"
#include "support/TempDataDirs.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Readable failure messages for the values compared below.
static void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << list.join(QStringLiteral(", ")).toStdString();
}
static void PrintTo(const QJsonArray &array, std::ostream *out)
{
    *out << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

const QString builtInManifestOrigin =
    QStringLiteral("chrome-extension://kplbmadgfljmppdpfafmfmdkijpinjhh/");
const QString pairedId = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");
const QString pairedOrigin = QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/");
const QString executable = QStringLiteral("/opt/orvelo/bin/OrveloCapture");
const QString notInstalled =
    QStringLiteral("NM manifest NOT installed — no concrete extension origins resolved.");

struct Browser
{
    const char *dataFolder;
    const char *manifestFolder;
};

const Browser browsers[] = {
    {"google-chrome", "google-chrome/NativeMessagingHosts"},
    {"BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
    {"microsoft-edge", "microsoft-edge/NativeMessagingHosts"},
    {"chromium", "chromium/NativeMessagingHosts"},
};

// What a reader that shares nothing with this code makes of the file: its sorted keys,
// then the values of the five keys, as one JSON array.
QJsonArray readBackWithPython(const QString &manifestPath)
{
    const ToolRun run = runTool(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys\n"
                        "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                        "print(json.dumps([sorted(d), d['name'], d['description'], d['path'],"
                        " d['type'], d['allowed_origins']]))"),
         manifestPath});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QJsonDocument::fromJson(run.output).array();
}

QJsonArray expectedManifest(const QString &path, const QStringList &origins)
{
    return {QJsonArray{QStringLiteral("allowed_origins"), QStringLiteral("description"),
                       QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("type")},
            QStringLiteral("com.orvelo.capture"),
            QStringLiteral("Orvelo Desktop - Desktop companion"),
            path,
            QStringLiteral("stdio"),
            QJsonArray::fromStringList(origins)};
}

class HostManifestTest : public ::testing::Test
{
protected:
    QString config(const QString &relative) const { return home.configHome() + u'/' + relative; }
    QString manifestIn(const char *manifestFolder) const
    {
        return config(QLatin1String(manifestFolder)) + QStringLiteral("/com.orvelo.capture.json");
    }
    void installBrowser(const char *dataFolder) const
    {
        ASSERT_TRUE(QDir().mkpath(config(QLatin1String(dataFolder))));
    }

    // Every manifest anywhere under the config home.
    QStringList manifestsWritten() const
    {
        QStringList found;
        QDirIterator it(home.configHome(), {QStringLiteral("com.orvelo.capture.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A manifest whose mtime lies an hour back, so that any rewrite shows.
    void writeOldManifest(const QString &path, const QByteArray &bytes) const
    {
        writeFile(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    }

    static QByteArray manifestBytes(const QJsonValue &path, const QJsonValue &origins)
    {
        return QJsonDocument(
                   QJsonObject{{QStringLiteral("name"), QStringLiteral("com.orvelo.capture")},
                               {QStringLiteral("description"),
                                QStringLiteral("Orvelo Desktop - Desktop companion")},
                               {QStringLiteral("path"), path},
                               {QStringLiteral("type"), QStringLiteral("stdio")},
                               {QStringLiteral("allowed_origins"), origins}})
            .toJson();
    }

    // What this machine has installed stays out of sight.
    TempDataDirs dataDirs;
    TempHome home;
    UserDefaults defaults{home.path() + QStringLiteral("/defaults.plist")};
    const QDateTime anHourAgo =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
};

TEST_F(HostManifestTest, OriginsFollowTheStoredOverride)
{
    struct Row
    {
        const char *name;
        std::optional<QString> stored;
        QStringList origins;
        std::optional<QString> storedAfter; // the setting once installed
    };
    const Row rows[] = {
        {"no override", std::nullopt, {builtInManifestOrigin}, std::nullopt},
        {"empty override", QString(), {builtInManifestOrigin}, QString()},
        {"paired extension", pairedId, {builtInManifestOrigin, pairedOrigin}, pairedId},
        {"spaces and tabs around",
         QStringLiteral("  \t") + pairedId + QStringLiteral(" "),
         {builtInManifestOrigin, pairedOrigin},
         QStringLiteral("  \t") + pairedId + QStringLiteral(" ")},
        {"the built-in id again",
         QStringLiteral("kplbmadgfljmppdpfafmfmdkijpinjhh"),
         {builtInManifestOrigin},
         QString()},
        {"the built-in id with spaces",
         QStringLiteral(" kplbmadgfljmppdpfafmfmdkijpinjhh "),
         {builtInManifestOrigin},
         QString()},
        // Quotes and brackets stay inside the one origin string; the file stays an object.
        {"id with JSON syntax",
         QStringLiteral("x\", \"path\": \"/tmp/evil\"]"),
         {builtInManifestOrigin, QStringLiteral("chrome-extension://x\", \"path\": \"/tmp/evil\"]/")},
         QStringLiteral("x\", \"path\": \"/tmp/evil\"]")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempHome rowHome;
        UserDefaults rowDefaults(rowHome.path() + QStringLiteral("/defaults.plist"));
        if (row.stored)
            rowDefaults.set(SettingsKeys::chromeExtensionId, *row.stored);
        ASSERT_TRUE(QDir().mkpath(rowHome.configHome() + QStringLiteral("/chromium")));

        HostManifest::installIfNeeded(rowDefaults, rowHome.configHome(), executable);

        EXPECT_EQ(readBackWithPython(
                      rowHome.configHome() +
                      QStringLiteral("/chromium/NativeMessagingHosts/com.orvelo.capture.json")),
                  expectedManifest(executable, row.origins));
        EXPECT_EQ(rowDefaults.string(SettingsKeys::chromeExtensionId), row.storedAfter);
    }
}

TEST_F(HostManifestTest, WildcardOriginWritesNothingAndLogsTheFailure)
{
    for (const Browser &browser : browsers)
        installBrowser(browser.dataFolder);
    const QString stale = manifestIn(browsers[3].manifestFolder);
    const QByteArray staleBytes =
        manifestBytes(QStringLiteral("/old/OrveloCapture"), QJsonArray{builtInManifestOrigin});
    writeOldManifest(stale, staleBytes);

    for (const QString &override : {QStringLiteral("*"), QStringLiteral("abc*def")}) {
        SCOPED_TRACE(override.toStdString());
        defaults.set(SettingsKeys::chromeExtensionId, override);
        LogCapture logs;

        HostManifest::installIfNeeded(defaults, home.configHome(), executable);

        EXPECT_TRUE(logs.contains(notInstalled));
        EXPECT_FALSE(logs.contains(QStringLiteral("Installed native messaging manifest")));
        EXPECT_EQ(manifestsWritten(), QStringList{stale});
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), staleBytes);
        EXPECT_EQ(QFileInfo(stale).lastModified().toUTC(), anHourAgo);
        EXPECT_EQ(defaults.string(SettingsKeys::chromeExtensionId), override);
    }
}

TEST_F(HostManifestTest, WritesOnlyForInstalledBrowsersCreatingTheirFolders)
{
    for (const Browser &only : browsers) {
        SCOPED_TRACE(only.dataFolder);
        TempHome rowHome;
        UserDefaults rowDefaults(rowHome.path() + QStringLiteral("/defaults.plist"));
        const QString dataFolder = rowHome.configHome() + u'/' + QLatin1String(only.dataFolder);
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        // A browser with a manifest folder of its own but no user-data folder is not one.
        ASSERT_TRUE(QDir().mkpath(rowHome.configHome() + QStringLiteral("/NativeMessagingHosts")));
        LogCapture logs;

        HostManifest::installIfNeeded(rowDefaults, rowHome.configHome(), executable);

        const QString expected = rowHome.configHome() + u'/' + QLatin1String(only.manifestFolder) +
                                 QStringLiteral("/com.orvelo.capture.json");
        QStringList found;
        QDirIterator it(rowHome.configHome(), {QStringLiteral("*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        EXPECT_EQ(found, QStringList{expected});
        EXPECT_EQ(readBackWithPython(expected), expectedManifest(executable, {builtInManifestOrigin}));
        EXPECT_TRUE(
            logs.contains(QStringLiteral("Installed native messaging manifest at ") + expected));
    }
}

TEST_F(HostManifestTest, NoBrowserInstalledWritesNothing)
{
    LogCapture logs;
    HostManifest::installIfNeeded(defaults, home.configHome(), executable);
    EXPECT_TRUE(manifestsWritten().isEmpty());
    EXPECT_FALSE(logs.contains(QStringLiteral("native messaging manifest")));
}

TEST_F(HostManifestTest, IdenticalManifestIsLeftAlone)
{
    defaults.set(SettingsKeys::chromeExtensionId, pairedId);
    installBrowser("google-chrome");
    installBrowser("chromium");
    HostManifest::installIfNeeded(defaults, home.configHome(), executable);
    // Key order and indentation are free: only the origins and the path decide.
    const QString chrome = manifestIn(browsers[0].manifestFolder);
    const QString chromium = manifestIn(browsers[3].manifestFolder);
    const QByteArray compact = QJsonDocument(QJsonObject{{QStringLiteral("path"), executable},
                                                         {QStringLiteral("allowed_origins"),
                                                          QJsonArray{builtInManifestOrigin, pairedOrigin}}})
                                   .toJson(QJsonDocument::Compact);
    writeOldManifest(chrome, compact);
    QFile written(chromium);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray chromiumBytes = written.readAll();
    written.close();
    ASSERT_TRUE(written.open(QIODevice::ReadWrite));
    ASSERT_TRUE(written.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    written.close();
    LogCapture logs;

    HostManifest::installIfNeeded(defaults, home.configHome(), executable);

    for (const QString &path : {chrome, chromium}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFileInfo(path).lastModified().toUTC(), anHourAgo);
    }
    QFile chromeFile(chrome);
    ASSERT_TRUE(chromeFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(chromeFile.readAll(), compact);
    QFile chromiumFile(chromium);
    ASSERT_TRUE(chromiumFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(chromiumFile.readAll(), chromiumBytes);
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join(u'\n').toStdString();
}

TEST_F(HostManifestTest, OutdatedOrDamagedManifestIsRewritten)
{
    struct Row
    {
        const char *name;
        QByteArray existing;
    };
    const QJsonArray bothOrigins{builtInManifestOrigin, pairedOrigin};
    const Row rows[] = {
        {"origins in the other order",
         manifestBytes(executable, QJsonArray{pairedOrigin, builtInManifestOrigin})},
        {"the built-in origin only", manifestBytes(executable, QJsonArray{builtInManifestOrigin})},
        {"an extra origin",
         manifestBytes(executable, QJsonArray{builtInManifestOrigin, pairedOrigin, builtInManifestOrigin})},
        {"the origins as one string",
         manifestBytes(executable, builtInManifestOrigin + u',' + pairedOrigin)},
        {"another path", manifestBytes(QStringLiteral("/usr/bin/OrveloCapture"), bothOrigins)},
        {"a path that is not a string", manifestBytes(QJsonArray{executable}, bothOrigins)},
        {"no path",
         QJsonDocument(QJsonObject{{QStringLiteral("allowed_origins"), bothOrigins}}).toJson()},
        {"not JSON", QByteArrayLiteral("{\"path\": ")},
        {"an array", QJsonDocument(QJsonArray{executable, bothOrigins}).toJson()},
        {"empty", QByteArray()},
    };
    defaults.set(SettingsKeys::chromeExtensionId, pairedId);
    installBrowser("BraveSoftware/Brave-Browser");
    const QString brave = manifestIn(browsers[1].manifestFolder);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeOldManifest(brave, row.existing);
        LogCapture logs;

        HostManifest::installIfNeeded(defaults, home.configHome(), executable);

        EXPECT_NE(QFileInfo(brave).lastModified().toUTC(), anHourAgo);
        EXPECT_EQ(readBackWithPython(brave),
                  expectedManifest(executable, {builtInManifestOrigin, pairedOrigin}));
        EXPECT_TRUE(
            logs.contains(QStringLiteral("Installed native messaging manifest at ") + brave));
    }
}

TEST_F(HostManifestTest, UnpairingRewritesWithTheBuiltInOriginOnly)
{
    installBrowser("microsoft-edge");
    const QString edge = manifestIn(browsers[2].manifestFolder);
    defaults.set(SettingsKeys::chromeExtensionId, pairedId);
    HostManifest::installIfNeeded(defaults, home.configHome(), executable);
    ASSERT_EQ(readBackWithPython(edge),
              expectedManifest(executable, {builtInManifestOrigin, pairedOrigin}));

    defaults.set(SettingsKeys::chromeExtensionId, QString());
    HostManifest::installIfNeeded(defaults, home.configHome(), executable);

    EXPECT_EQ(readBackWithPython(edge), expectedManifest(executable, {builtInManifestOrigin}));
}

TEST_F(HostManifestTest, WithoutAPathTheRunningExecutableIsNamed)
{
    installBrowser("chromium");
    HostManifest::installIfNeeded(defaults, home.configHome());
    const QString running = QCoreApplication::applicationFilePath();
    ASSERT_FALSE(running.isEmpty());
    ASSERT_TRUE(QFileInfo(running).isAbsolute());
    EXPECT_EQ(readBackWithPython(manifestIn(browsers[3].manifestFolder)),
              expectedManifest(running, {builtInManifestOrigin}));
}

TEST_F(HostManifestTest, AFileWhereTheManifestFolderBelongsIsSkippedAndRetried)
{
    installBrowser("google-chrome");
    installBrowser("chromium");
    writeFile(config(QStringLiteral("google-chrome/NativeMessagingHosts")), "not a folder");

    HostManifest::installIfNeeded(defaults, home.configHome(), executable);

    // The blocked browser does not keep the next one from getting its manifest.
    EXPECT_EQ(manifestsWritten(), QStringList{manifestIn(browsers[3].manifestFolder)});

    ASSERT_TRUE(QFile::remove(config(QStringLiteral("google-chrome/NativeMessagingHosts"))));
    HostManifest::installIfNeeded(defaults, home.configHome(), executable);
    EXPECT_EQ(readBackWithPython(manifestIn(browsers[0].manifestFolder)),
              expectedManifest(executable, {builtInManifestOrigin}));
}

// Each row installs one browser as its package does (a desktop entry, sometimes a
// user-data folder from an earlier run) and makes it the default browser. The manifest
// must land where that browser reads it, and the extension is offered only there.
TEST_F(HostManifestTest, EveryOfferedBrowserGetsItsManifestWhereItReadsIt)
{
    struct Row
    {
        const char *desktopId;
        const char *dataFolder;     // created under the home before; nullptr for none
        const char *manifestFolder; // relative to $XDG_CONFIG_HOME; nullptr: none anywhere
        bool offered;
    };
    const Row rows[] = {
        {"google-chrome.desktop", nullptr, "google-chrome", true},
        {"google-chrome-beta.desktop", nullptr, "google-chrome-beta", true},
        {"google-chrome-unstable.desktop", ".config/google-chrome-unstable",
         "google-chrome-unstable", true},
        {"google-chrome-canary.desktop", nullptr, "google-chrome-canary", true},
        {"brave-browser.desktop", nullptr, "BraveSoftware/Brave-Browser", true},
        {"brave-browser-beta.desktop", nullptr, "BraveSoftware/Brave-Browser-Beta", true},
        {"brave-browser-nightly.desktop", nullptr, "BraveSoftware/Brave-Browser-Nightly", true},
        {"microsoft-edge.desktop", nullptr, "microsoft-edge", true},
        {"microsoft-edge-beta.desktop", nullptr, "microsoft-edge-beta", true},
        {"microsoft-edge-dev.desktop", ".config/microsoft-edge-dev", "microsoft-edge-dev", true},
        {"chromium.desktop", nullptr, "chromium", true},
        {"chromium-browser.desktop", nullptr, "chromium", true},
        {"vivaldi-stable.desktop", nullptr, "vivaldi", true},
        {"vivaldi-snapshot.desktop", nullptr, "vivaldi-snapshot", true},
        {"opera.desktop", nullptr, "opera", true},
        {"opera-beta.desktop", nullptr, "opera-beta", true},
        {"opera-developer.desktop", nullptr, "opera-developer", true},
        // Sandboxed builds cannot start a host outside their sandbox: neither offered nor
        // given a manifest, in their own folders or anywhere else.
        {"org.chromium.Chromium.desktop", ".var/app/org.chromium.Chromium/config/chromium", nullptr,
         false},
        {"com.google.Chrome.desktop", ".var/app/com.google.Chrome/config/google-chrome", nullptr,
         false},
        {"com.brave.Browser.desktop",
         ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser", nullptr, false},
        {"chromium_chromium.desktop", "snap/chromium/common/chromium", nullptr, false},
        // A channel whose user-data folder is not known is not guessed at.
        {"google-chrome-nightly.desktop", nullptr, nullptr, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.desktopId);
        TempHome rowHome;
        TempDataDirs rowDataDirs;
        UserDefaults rowDefaults(rowHome.path() + QStringLiteral("/defaults.plist"));
        const QString id = QString::fromLatin1(row.desktopId);
        const QString entry = rowHome.dataHome() + QStringLiteral("/applications/") + id;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
        {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=/bin/true %u\n"
                       "MimeType=x-scheme-handler/https;\n");
        }
        if (row.dataFolder) {
            ASSERT_TRUE(QDir().mkpath(rowHome.path() + u'/' + QLatin1String(row.dataFolder)));
        }
        setDefaultApplication(id, {QStringLiteral("x-scheme-handler/https")});

        HostManifest::installIfNeeded(rowDefaults, rowHome.configHome(), executable);

        QStringList found;
        // ".config", ".var" and the rest: hidden folders count.
        QDirIterator it(rowHome.path(), {QStringLiteral("com.orvelo.capture.json")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        if (row.manifestFolder) {
            const QString expected =
                rowHome.configHome() + u'/' + QLatin1String(row.manifestFolder) +
                QStringLiteral("/NativeMessagingHosts/com.orvelo.capture.json");
            EXPECT_EQ(found, QStringList{expected});
            EXPECT_EQ(readBackWithPython(expected), expectedManifest(executable, {builtInManifestOrigin}));
        } else {
            EXPECT_EQ(found, QStringList{});
        }

        const std::optional<BrowserDetection::Browser> offer =
            BrowserDetection::preferredChromium();
        EXPECT_EQ(offer.has_value(), row.offered);
        if (offer && row.offered) {
            EXPECT_EQ(offer->desktopEntry, entry);
        }
    }
}

// Whatever the detection can offer has a manifest folder, so the two cannot drift apart.
TEST_F(HostManifestTest, EveryKnownBrowserHasAUserDataFolder)
{
    for (const BrowserDetection::KnownBrowser &known : BrowserDetection::knownBrowsers()) {
        SCOPED_TRACE(known.desktopId.toStdString());
        EXPECT_TRUE(known.desktopId.endsWith(QStringLiteral(".desktop")));
        EXPECT_FALSE(known.configFolder.isEmpty());
        EXPECT_FALSE(QDir::isAbsolutePath(known.configFolder));
        EXPECT_TRUE(known.extensionsPage.endsWith(QStringLiteral("://extensions")));
    }
}

TEST(LaunchableExecutable, AnAppImageThatIsARegularFileElseTheRunningExecutable)
{
    QTemporaryDir dir;
    const QString appImage = dir.filePath(QStringLiteral("Orvelo_Desktop-x86_64.AppImage"));
    {
        QFile file(appImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really an AppImage");
    }
    ASSERT_TRUE(QFile::link(appImage, dir.filePath(QStringLiteral("link.AppImage"))));
    const QString running = QStringLiteral("/tmp/.mount_OrveloXYZ/usr/bin/OrveloCapture");
    struct Row
    {
        const char *name;
        QString appImage;
        QString running;
        QString expected;
    };
    const Row rows[] = {
        {"a regular file", appImage, running, appImage},
        {"a link to one", dir.filePath(QStringLiteral("link.AppImage")), running,
         dir.filePath(QStringLiteral("link.AppImage"))},
        {"unset", QString(), running, running},
        {"a folder", dir.path(), running, running},
        {"missing", dir.filePath(QStringLiteral("gone.AppImage")), running, running},
        {"relative", QStringLiteral("Orvelo.AppImage"), running, running},
        {"nothing known", QString(), QString(),
         QStringLiteral(ORVELO_INSTALL_PREFIX "/bin/OrveloCapture")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LaunchableExecutable::resolve(row.appImage, row.running), row.expected);
    }
}

} // namespace
