// Which Chromium-family browser opens the extension's pages, from the desktop's own
// answers: the desktop entries installed and the default browser as xdg-mime reads it.

#include "extension/BrowserDetection.h"
#include "support/BrowserRecorder.h"
#include "support/MimeAppsList.h"
#include "support/TempDataDirs.h"
#include "support/TempHome.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString writeEntry(const QString &dataFolder, const QString &id, const QByteArray &body)
{
    const QString path = dataFolder + s("/applications/") + id;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(body);
    return path;
}

QByteArray browserEntry(const char *name, const QString &program)
{
    return "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\nExec=" + program.toUtf8() +
           " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
}

} // namespace

namespace BrowserDetection {

void PrintTo(const Browser &browser, std::ostream *out)
{
    *out << qPrintable(browser.name) << " at " << qPrintable(browser.desktopEntry) << " with "
         << qPrintable(browser.extensionsPage);
}

} // namespace BrowserDetection

TEST(BrowserDetection, KnownBrowsersAreMatchedByTheirExactDesktopIds)
{
    const QList<std::pair<const char *, std::optional<QString>>> rows{
        {"google-chrome.desktop", s("chrome://extensions")},
        {"google-chrome-unstable.desktop", s("chrome://extensions")},
        {"brave-browser.desktop", s("brave://extensions")},
        {"microsoft-edge-beta.desktop", s("edge://extensions")},
        {"chromium.desktop", s("chrome://extensions")},
        {"chromium-browser.desktop", s("chrome://extensions")},
        {"vivaldi-stable.desktop", s("vivaldi://extensions")},
        {"opera.desktop", s("opera://extensions")},
        // Only channels whose manifest folder is known: another suffix is not guessed at.
        {"google-chrome-custom.desktop", std::nullopt},
        {"operator.desktop", std::nullopt},
        {"chromiumish.desktop", std::nullopt},
        {"firefox-esr.desktop", std::nullopt},
        {"google-chrome", std::nullopt},
        // Flatpak and Snap builds.
        {"org.chromium.Chromium.desktop", std::nullopt},
        {"chromium_chromium.desktop", std::nullopt},
    };
    for (const auto &[id, page] : rows) {
        SCOPED_TRACE(id);
        EXPECT_EQ(BrowserDetection::extensionsPageFor(s(id)), page);
    }
}

TEST(BrowserDetection, TheDefaultBrowserWhenItIsOneElseTheFirstInstalledInTableOrder)
{
    enum Folder { DataHome, DataDirs };
    struct Installed
    {
        Folder folder;
        const char *id;
        QByteArray body; // empty: a browser entry named after the id
    };
    struct Expected
    {
        Folder folder;
        const char *id;
        const char *name;
        const char *page;
    };
    const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Removed\nHidden=true\n";
    struct Case
    {
        const char *name;
        const char *defaultId;
        QList<Installed> installed;
        std::optional<Expected> expected;
    };
    const Case cases[] = {
        {"default Brave with Chrome installed",
         "brave-browser.desktop",
         {{DataDirs, "google-chrome.desktop", {}}, {DataHome, "brave-browser.desktop", {}}},
         Expected{DataHome, "brave-browser.desktop", "brave-browser.desktop", "brave://extensions"}},
        {"default Firefox with Edge and Vivaldi installed",
         "firefox-esr.desktop",
         {{DataDirs, "firefox-esr.desktop", {}},
          {DataHome, "vivaldi-stable.desktop", {}},
          {DataDirs, "microsoft-edge.desktop", {}}},
         Expected{DataDirs, "microsoft-edge.desktop", "microsoft-edge.desktop", "edge://extensions"}},
        {"default another edition of Chrome, under its own name",
         "google-chrome-beta.desktop",
         {{DataDirs, "google-chrome.desktop", {}}, {DataDirs, "google-chrome-beta.desktop", {}}},
         Expected{DataDirs, "google-chrome-beta.desktop", "google-chrome-beta.desktop", "chrome://extensions"}},
        {"nothing of the table installed", "firefox-esr.desktop", {{DataDirs, "firefox-esr.desktop", {}}},
         std::nullopt},
        {"a default whose entry is missing falls back to the table",
         "brave-browser.desktop",
         {{DataDirs, "chromium.desktop", {}}},
         Expected{DataDirs, "chromium.desktop", "chromium.desktop", "chrome://extensions"}},
        {"an entry the user removed hides the system's",
         "firefox-esr.desktop",
         {{DataDirs, "google-chrome.desktop", {}},
          {DataHome, "google-chrome.desktop", hidden},
          {DataDirs, "opera.desktop", {}}},
         Expected{DataDirs, "opera.desktop", "opera.desktop", "opera://extensions"}},
        {"the home folder's entry wins over the system's",
         "firefox-esr.desktop",
         {{DataDirs, "chromium.desktop", {}}, {DataHome, "chromium.desktop", {}}},
         Expected{DataHome, "chromium.desktop", "chromium.desktop", "chrome://extensions"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        TempDataDirs dataDirs;
        BrowserRecorder recorder;
        const auto folderPath = [&](Folder folder) { return folder == DataHome ? home.dataHome() : dataDirs.path(); };
        for (const Installed &entry : c.installed) {
            writeEntry(folderPath(entry.folder), s(entry.id),
                       entry.body.isEmpty() ? browserEntry(entry.id, recorder.script()) : entry.body);
        }
        setDefaultApplication(s(c.defaultId), {s("x-scheme-handler/https")});

        const std::optional<BrowserDetection::Browser> browser = BrowserDetection::preferredChromium();
        if (!c.expected) {
            EXPECT_EQ(browser, std::nullopt);
            continue;
        }
        const BrowserDetection::Browser expected{
            folderPath(c.expected->folder) + s("/applications/") + s(c.expected->id), s(c.expected->name),
            s(c.expected->page)};
        EXPECT_EQ(browser, expected);
    }
}

TEST(BrowserDetection, OpensTheAddressInThatBrowsersEntry)
{
    TempHome home;
    TempDataDirs dataDirs;
    BrowserRecorder recorder;
    writeEntry(dataDirs.path(), s("brave-browser.desktop"), browserEntry("Brave Web Browser", recorder.script()));
    setDefaultApplication(s("brave-browser.desktop"), {s("x-scheme-handler/https")});

    const std::optional<BrowserDetection::Browser> browser = BrowserDetection::preferredChromium();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->name, s("Brave Web Browser"));
    const QUrl store(s("https://www.orvelo.com/extension/detail/kplbmadgfljmppdpfafmfmdkijpinjhh?hl=en&x=a%20b"));
    BrowserDetection::open(store, *browser);
    ASSERT_TRUE(recorder.waitForURL(1));
    BrowserDetection::open(QUrl(browser->extensionsPage), *browser);
    ASSERT_TRUE(recorder.waitForURL(2));
    EXPECT_EQ(recorder.urls(), (QList<QUrl>{store, QUrl(s("brave://extensions"))}));
}
