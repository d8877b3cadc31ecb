// The application's end of the notifications with the browser extension's host,
// driven from another process of this executable on the test session's bus, as the
// host would: SOPs handed over as push folders, composer focus and state, the
// connection query and dictation; and the recording shortcuts' actions.

#include "RunningAppFixture.h"
#include "account/AuthGate.h"
#include "app/CrossProcessBridges.h"
#include "app/StatusItem.h"
#include "app/TourActions.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyAction.h"
#include "capture/HotkeyNotifications.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/MainWindowView.h"
#include "platform/SpeechTranscriptionService.h"
#include "settings/SettingsStore.h"
#include "support/ExtensionHost.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"
#include "tourrecording/TourRecordingBar.h"
#include "tourrecording/TourRecordingController.h"
#include "tours/OrvTourDocument.h"
#include "tours/PushDirLocation.h"
#include "tours/TourLocalStore.h"
#include "tours/TourStore.h"

#include <cstdio>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>

namespace {

constexpr int timeoutMs = 15000;

class FakeSpeech final : public SpeechTranscriptionService
{
public:
    void start(const QString &lang) override { languages.append(lang); }
    void stop() override { ++stops; }
    QStringList languages;
    int stops = 0;
};

QStringList orvtourFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList({s("*.orvtour")}, QDir::Files | QDir::Hidden, QDir::Name);
    return names;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ExtensionBridgesTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        distributed = &bus;
    }

    void signInAs(const QString &userName)
    {
        signIn();
        defaults.set(SettingsKeys::connectedUserName, userName);
    }

    // A push folder as the host writes it: one screenshot, one step on it.
    QString writePush(const QString &pushId, const QString &name)
    {
        const QString folder = PushDirLocation::incomingDirectory() + u'/' + pushId;
        const QVariantMap record{{s("pushId"), pushId},
                                 {s("url"), s("https://erp.example/odoo")},
                                 {s("name"), name},
                                 {s("steps"), QVariantList{QVariantMap{{s("shotId"), s("shot-1")},
                                                                        {s("content"), s("Click Save")}}}}};
        put(folder + s("/metadata.json"), QJsonDocument::fromVariant(record).toJson());
        put(folder + s("/originals/shot-1.png"), png(400, 300));
        return folder;
    }

    QString sopsFolder() const { return TourStore::sopsDirectory(delegate->settings()); }

    // Every tour working folder made under the tours root (the host's "incoming" aside).
    QStringList tourFolders() const
    {
        QStringList folders = QDir(TourLocalStore::toursRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeAll(s("incoming"));
        return folders;
    }

    // Waits until the application has handled what the host posted before: it
    // answers the composer-state query in order.
    void waitHandled(ExtensionHostInbox &inbox)
    {
        inbox.received.clear();
        ExtensionHost query({s("queryComposerState")});
        ASSERT_TRUE(query.waitPosted()) << query.output().constData();
        ASSERT_TRUE(inbox.waitFor(s("composerStateResponse")));
    }

    MainSection shownSection() const
    {
        return delegate->mainWindowController().view()->selectedSection();
    }

    bool labelShows(const QString &text) const
    {
        if (!mainWindow())
            return false;
        for (const QLabel *label : mainWindow()->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == text)
                return true;
        }
        return false;
    }

    DistributedNotificationCenter bus;
};

TEST_F(ExtensionBridgesTest, TheConnectionAnswerNamesServerAndUserButNeverTheKey)
{
    launch();
    ExtensionHostInbox inbox;
    const QVariantMap signedOut{{s("connected"), s("false")}};
    const struct
    {
        const char *why;
        bool key;
        QString userName;
        QVariantMap expected;
    } cases[] = {
        {"signed in with a user name", true, s("Ada Lovelace"),
         {{s("connected"), s("true")},
          {s("server_url"), server.url().toString()},
          {s("db"), s("prod")},
          {s("user_name"), s("Ada Lovelace")}}},
        {"signed in, user name not known yet", true, QString(), signedOut},
        {"signed out, user name left over", false, s("Ada Lovelace"), signedOut},
    };
    defaults.set(SettingsKeys::odooUrl, server.url().toString());
    defaults.set(SettingsKeys::odooDb, s("prod"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        delegate->settings().setApiKey(c.key ? s("running-app-key") : QString());
        defaults.set(SettingsKeys::connectedUserName, c.userName);
        inbox.received.clear();
        ExtensionHost host({s("requestCredentials")});
        ASSERT_TRUE(host.waitPosted()) << host.output().constData();
        const std::optional<QVariantMap> answer = inbox.waitFor(s("credentialsResponse"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
        EXPECT_FALSE(QJsonDocument::fromVariant(*answer).toJson().contains("running-app-key"));
    }
}

TEST_F(ExtensionBridgesTest, APushWhileSignedOutAsksForASignInAndCreatesNothing)
{
    launch();
    ExtensionHostInbox inbox;
    const QString push = writePush(s("push-1"), s("Checkout"));
    ExtensionHost host({s("tourPushReady"), s("path=s:") + push});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    waitHandled(inbox);

    EXPECT_TRUE(mainWindowShown());
    EXPECT_EQ(delegate->authGate()->message(), AuthGate::prompt(AuthGate::Reason::general));
    EXPECT_TRUE(QTest::qWaitFor([&] { return labelShows(s("Log in to use Orvelo Desktop.")); }, 3000));
    EXPECT_EQ(delegate->composerModel().store(), nullptr);
    EXPECT_TRUE(orvtourFiles(sopsFolder()).isEmpty());
    EXPECT_TRUE(tourFolders().isEmpty());
}

TEST_F(ExtensionBridgesTest, AHostsPushBecomesAListedSopThatOpensInTheSopSection)
{
    signInAs(s("Ada Lovelace"));
    launch();
    ExtensionHostInbox inbox;
    QSignalSpy posted(&center, &NotificationCenter::posted);

    {
        SCOPED_TRACE("a sender that is not this application is not listened to");
        const QString foreign = writePush(s("push-foreign"), s("Foreign"));
        QProcess::execute(s("gdbus"), {s("emit"), s("--session"), s("--object-path"),
                                       DistributedNotificationCenter::objectPath, s("--signal"),
                                       DistributedNotificationCenter::interfaceName + s(".tourPushReady"),
                                       s("{'path': <'%1'>}").arg(foreign)});
        waitHandled(inbox);
        EXPECT_EQ(delegate->composerModel().store(), nullptr);
        EXPECT_TRUE(tourFolders().isEmpty());
    }

    const QString push = writePush(s("push-1"), s("Checkout"));
    const QByteArray metadataBefore = readFile(push + s("/metadata.json"));
    ExtensionHost host({s("tourPushReady"), s("path=s:") + push});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    ComposerModel &composer = delegate->composerModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.store() != nullptr; }, timeoutMs));

    const QString file = sopsFolder() + s("/Checkout.orvtour");
    EXPECT_EQ(orvtourFiles(sopsFolder()), QStringList{s("Checkout.orvtour")});
    EXPECT_GT(QFileInfo(file).size(), 0);
    EXPECT_EQ(composer.orvtourURL(), QUrl::fromLocalFile(file));
    EXPECT_EQ(composer.store()->metadata().name, s("Checkout"));
    EXPECT_TRUE(mainWindowShown());
    EXPECT_EQ(shownSection(), MainSection::sop);
    bool announced = false;
    for (const QList<QVariant> &signal : posted)
        announced = announced || signal.at(0).toString() == SettingsStore::toursChangedNotification;
    EXPECT_TRUE(announced);
    // The push folder is the host's: read, left as it was.
    EXPECT_EQ(readFile(push + s("/metadata.json")), metadataBefore);

    // The library lists it with a thumbnail of its screenshot.
    TourStore &library = *delegate->tourStore();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return library.entries().size() == 1 && QFileInfo::exists(library.entries()[0].thumbnailPath); },
        timeoutMs));
    const TourListEntry entry = library.entries()[0];
    EXPECT_EQ(entry.filePath, file);
    EXPECT_EQ(entry.name, s("Checkout"));
    EXPECT_EQ(QImage(entry.thumbnailPath).size(), QSize(256, 192));

    // Saved to the server from the composer, the host hears of it.
    composer.onSaved()(42, s("Checkout"));
    const std::optional<QVariantMap> saved = inbox.waitFor(s("tourSaved"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (QVariantMap{{s("tour_id"), qint64(42)}, {s("tour_name"), s("Checkout")}}));
}

TEST_F(ExtensionBridgesTest, PushPathsTheHostCouldNotHaveWrittenAreIgnored)
{
    signInAs(s("Ada Lovelace"));
    launch();
    ExtensionHostInbox inbox;
    const QString incoming = PushDirLocation::incomingDirectory();
    const QString outside = home.path() + s("/Downloads/push-9");
    writePush(s("push-1"), s("Fine"));
    put(outside + s("/metadata.json"), readFile(incoming + s("/push-1/metadata.json")));
    put(outside + s("/originals/shot-1.png"), png(10, 10));
    QDir().mkpath(incoming + s("/push-1/nested/originals"));
    put(incoming + s("/push-1/nested/metadata.json"), readFile(incoming + s("/push-1/metadata.json")));
    put(incoming + s("/a-file"), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(incoming + s("/link")).constData()), 0);

    const QStringList paths{outside, incoming + s("/../../../../Downloads/push-9"), incoming + s("/link"),
                            incoming + s("/a-file"), incoming + s("/push-1/nested")};
    QStringList notifications;
    for (const QString &path : paths)
        notifications << s("tourPushReady") << s("path=s:") + path << s(";");
    ExtensionHost host(notifications);
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    waitHandled(inbox);
    QTest::qWait(200);

    EXPECT_EQ(delegate->composerModel().store(), nullptr);
    EXPECT_TRUE(orvtourFiles(sopsFolder()).isEmpty());
    EXPECT_TRUE(tourFolders().isEmpty());
}

TEST_F(ExtensionBridgesTest, SopsHandedOverTogetherGetFilesOfTheirOwn)
{
    signInAs(s("Ada Lovelace"));
    launch();
    const QString first = writePush(s("push-1"), s("Order: 1/2"));
    const QString second = writePush(s("push-2"), s("Order: 1/2"));
    const QString blank = writePush(s("push-3"), s("   "));
    ExtensionHost host({s("tourPushReady"), s("path=s:") + first, s(";"), s("tourPushReady"), s("path=s:") + second,
               s(";"), s("tourPushReady"), s("path=s:") + blank});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return orvtourFiles(sopsFolder()).size() == 3; }, timeoutMs));
    // Give every pack the time to land in its reserved file.
    QTest::qWait(300);

    EXPECT_EQ(orvtourFiles(sopsFolder()),
              (QStringList{s("Order- 1-2 2.orvtour"), s("Order- 1-2.orvtour"), s("Untitled SOP.orvtour")}));
    QSet<QString> ids;
    for (const QString &name : orvtourFiles(sopsFolder())) {
        SCOPED_TRACE(qPrintable(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(sopsFolder() + u'/' + name).size() > 0; }, timeoutMs));
        ids.insert(OrvTourHeader::read(sopsFolder() + u'/' + name).metadata.id);
    }
    EXPECT_EQ(ids.size(), 3);
}

TEST_F(ExtensionBridgesTest, AHandedOverPayloadBecomesASopAndOneThatDoesNotDecodeIsDropped)
{
    signInAs(s("Ada Lovelace"));
    launch();
    ExtensionHostInbox inbox;
    LogCapture log;
    const QByteArray payload = R"({"sessionUuid": "s-1", "tourName": "Refunds",
        "steps": [{"content": "Open the order", "screenshotStagingId": 5},
                  {"content": "Click Refund", "screenshotStagingId": 5}]})";
    ExtensionHost host({s("tourExportReady"), s("payload_json=s:{\"steps\": 3}"), s(";"), s("tourExportReady"),
               s("payload_json=i:5"), s(";"), s("tourExportReady"), s("payload_json=s:") + QString::fromUtf8(payload)});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    ComposerModel &composer = delegate->composerModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.store() != nullptr; }, timeoutMs));

    EXPECT_EQ(orvtourFiles(sopsFolder()), QStringList{s("Refunds.orvtour")});
    EXPECT_EQ(composer.store()->metadata().steps.size(), 2);
    EXPECT_EQ(composer.orvtourURL(), QUrl::fromLocalFile(sopsFolder() + s("/Refunds.orvtour")));
    EXPECT_EQ(shownSection(), MainSection::sop);
    EXPECT_TRUE(log.contains(s("openTourComposerFromExport: failed to decode TourExportPayload")));
    EXPECT_EQ(tourFolders().size(), 1);
}

TEST_F(ExtensionBridgesTest, TheDictationSettingsRequestOpensTheKeyboardPageWhereThereIsOne)
{
    launch();
    ExtensionHostInbox inbox;
    // A settings program of the desktop that notes how it was started.
    const QString bin = home.path() + s("/bin");
    const QString started = home.path() + s("/started");
    put(bin + s("/gnome-control-center"), s("#!/bin/sh\necho \"$@\" > %1\n").arg(started).toUtf8());
    QFile::setPermissions(bin + s("/gnome-control-center"), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    {
        SCOPED_TRACE("a desktop with a keyboard page");
        qputenv("PATH", bin.toUtf8());
        ExtensionHost host({s("openDictationSettings")});
        ASSERT_TRUE(host.waitPosted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(started) == "keyboard\n"; }, timeoutMs))
            << readFile(started).constData();
    }
    {
        SCOPED_TRACE("a desktop without one");
        LogCapture log;
        qputenv("PATH", (home.path() + s("/nothing-here")).toUtf8());
        ExtensionHost host({s("openDictationSettings")});
        ASSERT_TRUE(host.waitPosted());
        waitHandled(inbox);
        EXPECT_TRUE(log.contains(s("no keyboard settings")));
    }
    qputenv("PATH", path);
}

TEST_F(ExtensionBridgesTest, FocusOpensTheSopSectionAndDownloadsOnlyWhenNoTourIsOpen)
{
    signInAs(s("Ada Lovelace"));
    const QString tourPath = s("/api/v1/orvelo_capture/recorded_tour/31");
    server.on("GET", tourPath,
              FakeServer::Response::json(R"({"id": 31, "name": "Invoices", "url": "", "steps": []})"));
    launch();
    ExtensionHostInbox inbox;
    auto gets = [&] {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path == tourPath;
        return count;
    };

    {
        SCOPED_TRACE("asked before any tour was opened");
        ExtensionHost host({s("queryComposerState")});
        ASSERT_TRUE(host.waitPosted());
        const std::optional<QVariantMap> state = inbox.waitFor(s("composerStateResponse"));
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, (QVariantMap{{s("is_open"), false}}));
    }
    {
        SCOPED_TRACE("no id: the SOP section only; an id that is not a number counts as none");
        ExtensionHost host({s("focusComposer"), s(";"), s("focusComposer"), s("tour_id=s:31")});
        ASSERT_TRUE(host.waitPosted());
        waitHandled(inbox);
        EXPECT_TRUE(mainWindowShown());
        EXPECT_EQ(shownSection(), MainSection::sop);
        EXPECT_EQ(gets(), 0);
    }
    {
        SCOPED_TRACE("an id and no open tour: the server's SOP is downloaded and opened");
        ExtensionHost host({s("focusComposer"), s("tour_id=i:31")});
        ASSERT_TRUE(host.waitPosted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->composerModel().store() != nullptr; }, timeoutMs));
        EXPECT_EQ(gets(), 1);
        EXPECT_EQ(delegate->composerModel().store()->metadata().name, s("Invoices"));
        EXPECT_EQ(orvtourFiles(sopsFolder()), QStringList{s("Invoices.orvtour")});
    }
    {
        SCOPED_TRACE("a tour is open: nothing is downloaded");
        inbox.received.clear();
        ExtensionHost host({s("focusComposer"), s("tour_id=i:31"), s(";"), s("queryComposerState")});
        ASSERT_TRUE(host.waitPosted());
        const std::optional<QVariantMap> state = inbox.waitFor(s("composerStateResponse"));
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, (QVariantMap{{s("is_open"), true}}));
        QTest::qWait(200);
        EXPECT_EQ(gets(), 1);
    }
}

TEST_F(ExtensionBridgesTest, DictationWhileSignedOutAnswersStartedThenNotConnected)
{
    bool speechMade = false;
    configure = [&speechMade](AppDelegate::Environment &environment) {
        environment.makeSpeechService = [&speechMade] {
            speechMade = true;
            return std::unique_ptr<SpeechTranscriptionService>(std::make_unique<FakeSpeech>());
        };
    };
    launch();
    // Everything on the bus in order, as another program sees it.
    QProcess monitor;
    monitor.start(s("dbus-monitor"),
                  {s("--session"), s("type='signal',interface='%1'").arg(DistributedNotificationCenter::interfaceName)});
    ASSERT_TRUE(monitor.waitForStarted());
    QTest::qWait(500);
    ExtensionHostInbox inbox;
    ExtensionHost host({s("startDictation"), s("lang=s:de-DE")});
    ASSERT_TRUE(host.waitPosted());
    ASSERT_TRUE(inbox.waitFor(s("dictationError")));
    QTest::qWait(300);
    monitor.terminate();
    monitor.waitForFinished();
    const QString log = QString::fromUtf8(monitor.readAllStandardOutput());

    QStringList members;
    for (const QString &line : log.split(u'\n')) {
        const qsizetype at = line.indexOf(s("member="));
        if (line.startsWith(s("signal ")) && line.contains(s("interface=com.orvelo.capture;")) && at >= 0)
            members.append(line.mid(at + 7).section(u' ', 0, 0));
    }
    EXPECT_EQ(members, (QStringList{s("startDictation"), s("dictationStarted"), s("dictationError")})) << qPrintable(log);
    EXPECT_TRUE(log.contains(s("string \"not_connected\""))) << qPrintable(log);
    EXPECT_FALSE(speechMade);
}

TEST_F(ExtensionBridgesTest, DictationRunsTheSpeechServiceAndRelaysWhatItHears)
{
    FakeSpeech *speech = nullptr;
    configure = [&speech](AppDelegate::Environment &environment) {
        environment.makeSpeechService = [&speech] {
            auto made = std::make_unique<FakeSpeech>();
            speech = made.get();
            return std::unique_ptr<SpeechTranscriptionService>(std::move(made));
        };
    };
    signInAs(s("Ada Lovelace"));
    launch();
    ExtensionHostInbox inbox;

    ExtensionHost host({s("startDictation"), s(";"), s("startDictation"), s("lang=i:7"), s(";"), s("startDictation"),
               s("lang=s:fr-CA")});
    ASSERT_TRUE(host.waitPosted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return speech && speech->languages.size() == 3; }, timeoutMs));
    EXPECT_EQ(speech->languages, (QStringList{s("en-US"), s("en-US"), s("fr-CA")}));
    EXPECT_TRUE(inbox.waitFor(s("dictationStarted")));

    inbox.received.clear();
    speech->onPartial(s("hel"));
    speech->onFinal(s("hello"));
    speech->onLevel(0.5);
    speech->onError(s("no_speech"));
    ASSERT_TRUE(inbox.waitFor(s("dictationError")));
    QTest::qWait(100);
    const QList<std::pair<QString, QVariantMap>> expected{
        {s("dictationResult"), {{s("text"), s("hel")}, {s("is_final"), false}}},
        {s("dictationResult"), {{s("text"), s("hello")}, {s("is_final"), true}}},
        {s("dictationLevel"), {{s("level"), 0.5}}},
        {s("dictationError"), {{s("error"), s("no_speech")}}},
    };
    EXPECT_EQ(inbox.received, expected);

    ExtensionHost stop({s("stopDictation")});
    ASSERT_TRUE(stop.waitPosted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return speech->stops == 1; }, timeoutMs));
}

TEST_F(ExtensionBridgesTest, RecordingShortcutsAreTakenForTheRecorderAndStoppingNeedsNoSignIn)
{
    {
        SCOPED_TRACE("the application's screen recording takes its shortcuts");
        signIn();
        launch();
        CaptureServices &capture = *delegate->captureServices();
        ASSERT_TRUE(QTest::qWaitFor([&] { return capture.hotkeys().isGrabbed(HotkeyAction::AllInOne); }, 3000));
        EXPECT_TRUE(capture.hotkeys().isGrabbed(HotkeyAction::RecordScreen));
        EXPECT_TRUE(capture.hotkeys().isGrabbed(HotkeyAction::RecordRegion));
        delegate.reset();
        keychain.remove(KeychainStore::apiKeyAccount);
    }

    QStringList calls;
    configure = [&calls](AppDelegate::Environment &environment) {
        auto action = [&calls](const char *name) {
            return [&calls, name]() -> QCoro::Task<> {
                calls.append(QString::fromLatin1(name));
                co_return;
            };
        };
        environment.recording.startFullDisplayRecording = action("screen");
        environment.recording.startRegionRecording = action("region");
        environment.recording.stopRecording = action("stop");
        environment.recording.toggleDesktopIcons = [&calls] { calls.append(s("icons")); };
    };
    launch();
    CaptureServices &capture = *delegate->captureServices();
    EXPECT_TRUE(QTest::qWaitFor([&] { return capture.hotkeys().isGrabbed(HotkeyAction::RecordScreen); }, 3000));

    // Signed out: starting asks for a sign-in, stopping still works.
    center.post(HotkeyNotifications::recordScreenRequested);
    center.post(HotkeyNotifications::toggleDesktopIconsRequested);
    center.post(HotkeyNotifications::stopRecordingRequested);
    QTest::qWait(50);
    EXPECT_EQ(calls, QStringList{s("stop")});
    EXPECT_EQ(delegate->authGate()->message(), AuthGate::prompt(AuthGate::Reason::capture));
}

} // namespace

namespace {

QAction *menuItem(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

TEST_F(ExtensionBridgesTest, RecordSopInTheTrayAsksTheExtensionAndItsSessionBringsTheBar)
{
    configure = [](AppDelegate::Environment &environment) { environment.extensionConnected = [] { return true; }; };
    signInAs(s("Ada Lovelace"));
    launch();
    ExtensionHostInbox inbox;
    QMenu *tray = delegate->captureServices()->statusItem().menu();
    ASSERT_NE(tray, nullptr);
    QAction *capture = menuItem(*tray, s("Capture"));
    ASSERT_TRUE(capture && capture->menu());
    QAction *record = menuItem(*capture->menu(), s("Record SOP"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isEnabled());

    record->trigger();
    TourRecordingController &controller = *delegate->tourRecordingController();
    EXPECT_TRUE(controller.isStarting());
    ASSERT_TRUE(inbox.waitFor(s("tourStart")));

    ExtensionHost host({s("tourRecordingStarted"), s("session_id=s:s-7")});
    ASSERT_TRUE(host.waitPosted()) << host.output().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isRecording(); }, timeoutMs));
    ASSERT_NE(controller.bar().window(), nullptr);
    EXPECT_TRUE(controller.bar().window()->isVisible());
    ExtensionHost stop({s("tourRecordingStopped")});
    ASSERT_TRUE(stop.waitPosted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isRecording(); }, timeoutMs));
}
