// The application's own view of the browser extension: its heartbeat monitor, made at
// GUI set-up, and the desktop's browsers decide the one-time install offer and whether
// an SOP recording may start.

#include "RunningAppFixture.h"
#include "extension/ExtensionConnectionMonitor.h"
#include "settings/ExtensionIdentity.h"
#include "settingswindow/SettingsPanel.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindowController.h"
#include "shell/ExtensionInstallPrompt.h"
#include "support/BrowserRecorder.h"
#include "support/ExtensionHost.h"
#include "support/MimeAppsList.h"
#include "support/TempDataDirs.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tourrecording/TourRecordingController.h"
#include "ui/EditingShortcutWindow.h"
#include "ui/FocusableTextField.h"
#include "ui/OVButton.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>

using namespace std::chrono_literals;

namespace {

constexpr int offerTimeoutMs = 15000;

class ScriptedAlerts final : public URLRouter::Alerts
{
public:
    void inform(const QString &title, const QString &) override { titles.append(title); }
    void warn(const QString &title, const QString &) override { titles.append(title); }
    bool confirm(const QString &title, const QString &, const QString &, const QString &) override
    {
        titles.append(title);
        return accept;
    }
    bool accept = true;
    QStringList titles;
};

// A heartbeat from a host process of this executable, as a browser's host posts it.
std::unique_ptr<ExtensionHost> heartbeatFrom(const QString &extensionId)
{
    auto host = std::make_unique<ExtensionHost>(
        QStringList{s("extensionActivity"), s("state=s:alive"), s("origin=s:") + extensionId});
    EXPECT_TRUE(host->waitPosted()) << host->output().constData();
    return host;
}

} // namespace

class ExtensionOfferTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        distributed = &bus;
        configure = [this](AppDelegate::Environment &environment) { environment.alerts = &alerts; };
    }

    DistributedNotificationCenter bus;
    ScriptedAlerts alerts;
};

TEST_F(ExtensionOfferTest, TheOfferFollowsTheMonitorAndOpensTheStorePageInTheDetectedBrowser)
{
    const QString offer = s("Install the Orvelo browser extension");
    const QString noBrowser = s("No compatible browser found");
    struct Case
    {
        const char *name;
        std::optional<QString> heartbeatFrom;
        bool browserInstalled;
        QStringList alerts;
        bool storePageOpened;
    };
    const Case cases[] = {
        {"no extension, a Chromium browser", std::nullopt, true, {offer}, true},
        {"our extension alive", ExtensionIdentity::builtInId, true, {}, false},
        {"only another extension alive",
         s("abcdefghijklmnopabcdefghijklmnop"),
         true,
         {offer},
         true},
        {"no extension, no Chromium browser", std::nullopt, false, {offer, noBrowser}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        alerts.titles.clear();
        defaults.set(SettingsKeys::extensionInstallPromptShown, false);
        TempDataDirs dataDirs;
        BrowserRecorder recorder;
        if (c.browserInstalled) {
            QDir().mkpath(dataDirs.path() + s("/applications"));
            QFile entry(dataDirs.path() + s("/applications/brave-browser.desktop"));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=Brave Web Browser\nExec=" +
                        recorder.script().toUtf8() + " %u\n");
        }
        // Not a Chromium browser: the table decides.
        setDefaultApplication(s("firefox-esr.desktop"), {s("x-scheme-handler/https")});

        launch();
        ExtensionConnectionMonitor *monitor = delegate->extensionMonitor();
        ASSERT_NE(monitor, nullptr);
        EXPECT_FALSE(monitor->isFresh());
        std::unique_ptr<ExtensionHost> host;
        if (c.heartbeatFrom) {
            host = heartbeatFrom(*c.heartbeatFrom);
            ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->isFresh(); }, offerTimeoutMs));
        }

        clock.advance(9s);
        QTest::qWait(20);
        EXPECT_TRUE(alerts.titles.isEmpty());
        clock.advance(1s);
        QTest::qWait(20);
        EXPECT_EQ(alerts.titles, c.alerts);
        EXPECT_TRUE(defaults.boolValue(SettingsKeys::extensionInstallPromptShown));
        if (c.storePageOpened) {
            ASSERT_TRUE(recorder.waitForURL(1));
            EXPECT_EQ(recorder.urls(), QList<QUrl>{ExtensionInstallPrompt::storePage()});
        } else {
            QTest::qWait(300);
            EXPECT_TRUE(recorder.urls().isEmpty());
        }
    }
}

// The offer falls due while the user types the server address on the sign-in screen:
// it shows, and the keys typed go on into the address, typed as the desktop delivers them.
TEST_F(ExtensionOfferTest, TheOfferShowsWithoutTakingTheKeysFromAFieldBeingTyped)
{
    configure = {}; // the application's own box
    defaults.set(SettingsKeys::extensionInstallPromptShown, false);
    launch();
    ASSERT_TRUE(mainWindowShown()) << "signed out, the sign-in screen opens";
    auto *field = mainWindow()->findChild<FocusableTextField *>(s("serverField"));
    ASSERT_NE(field, nullptr);
    mainWindow()->activateWindow();
    field->setFocus();
    const auto typing = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == field || field->isAncestorOf(focus)) &&
               QGuiApplication::focusWindow() == mainWindow()->windowHandle();
    };
    ASSERT_TRUE(QTest::qWaitFor(typing, offerTimeoutMs));
    const auto type = [](const char *text) {
        ASSERT_EQ(runTool(s("xdotool"), {s("type"), s("--delay"), s("20"), s(text)}).exitCode, 0);
    };
    type("https://");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == s("https://"); }, offerTimeoutMs));

    clock.advance(10s);
    const auto offer = []() -> QMessageBox * {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget);
                box && box->isVisible() && box->text() == s("Install the Orvelo browser extension"))
                return box;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return offer() != nullptr; }, offerTimeoutMs));
    QTest::qWait(200); // time for a window manager to hand it the focus, if it would

    type("orvelo.example");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return field->text() == s("https://orvelo.example"); }, offerTimeoutMs))
        << "the field has " << field->text().toStdString();
    EXPECT_TRUE(typing());
    QDir().mkpath(s(ORVELO_SOURCE_DIR "/build/ci/artifacts"));
    QProcess::execute(
        s("import"),
        {s("-window"), s("root"), s(ORVELO_SOURCE_DIR "/build/ci/artifacts/extension-offer.png")});
    QMessageBox *box = offer();
    ASSERT_NE(box, nullptr) << "the offer stays until answered";
    EXPECT_TRUE(defaults.boolValue(SettingsKeys::extensionInstallPromptShown));

    for (QAbstractButton *button : box->buttons())
        if (button->text() == s("Not now"))
            button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return offer() == nullptr; }, offerTimeoutMs));
}

TEST_F(ExtensionOfferTest, AnSopRecordingStartsOnlyWhileTheMonitorHearsOurExtension)
{
    signIn();
    defaults.set(SettingsKeys::connectedUserName, s("Ada Lovelace"));
    launch();
    const QStringList journal = delegate->journal();
    ASSERT_TRUE(journal.contains(s("extension monitor")));
    EXPECT_LT(journal.indexOf(s("extension monitor")), journal.indexOf(s("capture services")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate->tourRecordingController() != nullptr; }, offerTimeoutMs));
    TourRecordingController &controller = *delegate->tourRecordingController();

    controller.requestStart();
    EXPECT_FALSE(controller.isStarting());

    const auto host = heartbeatFrom(ExtensionIdentity::builtInId);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate->extensionMonitor()->isConnected(); }, offerTimeoutMs));
    controller.requestStart();
    EXPECT_TRUE(controller.isStarting());
}

// "Install extension" in the Settings window finds the browser the way the offer does and
// opens the store page there, without holding up the window while the desktop answers.
TEST_F(ExtensionOfferTest, InstallExtensionInTheSettingsWindowOpensTheStorePageInTheDetectedBrowser)
{
    TempDataDirs dataDirs;
    BrowserRecorder recorder;
    setDefaultApplication(s("firefox-esr.desktop"), {s("x-scheme-handler/https")});
    signIn();
    launch();
    // Installed while the application runs: its manifest is not there yet.
    QDir().mkpath(dataDirs.path() + s("/applications"));
    QFile entry(dataDirs.path() + s("/applications/brave-browser.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Brave Web Browser\nExec=" +
                recorder.script().toUtf8() + " %u\n");
    entry.close();
    const QString manifest =
        home.configHome() +
        s("/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.orvelo.capture.json");
    ASSERT_FALSE(QFile::exists(manifest));

    SettingsWindowController *settings = delegate->settingsWindowController();
    ASSERT_TRUE(settings);
    settings->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->view() != nullptr; }, offerTimeoutMs));
    settings->view()->setSelectedTab(SettingsTab::general);
    SettingsPanel *panel = settings->view()->panel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return panel->form() && panel->form()->findChild<OVButton *>(s("installExtension"));
        },
        offerTimeoutMs));
    auto *install = panel->form()->findChild<OVButton *>(s("installExtension"));
    panel->scrollArea()->ensureWidgetVisible(install);
    QTest::mouseClick(install, Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->infoAlert() != nullptr; }, offerTimeoutMs));
    EXPECT_TRUE(panel->infoAlert()->text().startsWith(
        s("Opening the Chrome Web Store in Brave Web Browser.")))
        << panel->infoAlert()->text().toStdString();
    ASSERT_TRUE(recorder.waitForURL(1));
    EXPECT_EQ(recorder.urls(), QList<QUrl>{ExtensionInstallPrompt::storePage()});
    EXPECT_TRUE(QFile::exists(manifest)) << "the browser offered cannot start the host";
    panel->infoAlert()->close();
}
