#include "app/TourActions.h"

#include "RunningAppFixture.h"
#include "api/OdooAPIClient.h"
#include "app/IncomingURLInbox.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/ComposerModel.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/QStringPrinting.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/OrvTourDocument.h"
#include "tours/TourLocalStore.h"
#include "tours/TourStore.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorotimer.h>

namespace {

QString tourPath(qint64 id)
{
    return s("/api/v1/orvelo_capture/recorded_tour/") + QString::number(id);
}

// Alerts recorded as "title" and "title | text".
class RecordingAlerts final : public URLRouter::Alerts
{
public:
    void inform(const QString &title, const QString &text) override { record(title, text); }
    void warn(const QString &title, const QString &text) override { record(title, text); }
    bool confirm(const QString &title, const QString &text, const QString &, const QString &) override
    {
        record(title, text);
        return false;
    }
    QStringList titles;
    QStringList shown;

private:
    void record(const QString &title, const QString &text)
    {
        titles.append(title);
        shown.append(title + s(" | ") + text);
    }
};

// A tour document as another program or an earlier version of this one wrote it.
OrvTourDocument tourDocument(const QString &name, std::optional<qint64> odooTourId = {},
                             const QString &url = {}, std::optional<QString> server = {})
{
    OrvTourDocument document;
    TourLocalMetadata &m = document.metadata;
    m.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m.name = name;
    m.createdAt = QDateTime(QDate(2025, 3, 4), QTime(9, 15), Qt::UTC);
    m.lastModifiedAt = m.createdAt;
    m.odooTourId = odooTourId;
    m.url = url;
    m.odooTourServer = std::move(server);
    TourShot shot;
    shot.hasOriginal = true;
    m.shots.append(shot);
    document.originals.insert(shot.id, QByteArray("screenshot of ") + name.toUtf8());
    return document;
}

// Files past `bytes` cannot be written, as on a disk that is nearly full. The signal
// that would end the process is ignored meanwhile; both come back on destruction.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// The actions over a library in a temporary home, a fake server and recording doubles
// for everything the application would show.
class TourActionsTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        settings.setSopHidePersonalData(false);
        connectTo(server.url().toString());
        store = std::make_unique<TourStore>(settings, center, nullptr, false);

        TourActions::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.store = store.get();
        deps.composer = &composer;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.showSOPSection = [this] { ++sectionShown; };
        deps.alerts = &alerts;
        deps.showToast = [this](const QString &message) { toasts.append(message); };
        deps.syncSelected = [this](QStringList paths) { return syncDouble(std::move(paths)); };
        deps.sendNativeMessage = [this](const QVariantMap &message) { nativeMessages.append(message); };
        actions = std::make_unique<TourActions>(std::move(deps));
        actions->installDeleteHook();

        center.observe(SettingsStore::toursChangedNotification, &observer,
                       [this](const QVariantMap &) { ++toursChangedPosts; });
    }

    void TearDown() override
    {
        actions.reset();
        store.reset();
        // Loads and packs still running off the GUI thread write into the home.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    void connectTo(const QString &address)
    {
        defaults.set(SettingsKeys::odooUrl, address);
        defaults.set(SettingsKeys::odooDb, s("prod"));
    }

    // A finished sign-in: the key in the keyring and the user's name in the defaults.
    void signIn()
    {
        settings.setApiKey(s("k3y-5ecr3t"));
        defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
    }

    QString sops() const { return home.path() + s("/Captures/SOPs"); }

    QString writeTour(const QString &path, const OrvTourDocument &document)
    {
        put(path, document.encode());
        return path;
    }

    QString writeLibraryTour(const QString &fileName, const OrvTourDocument &document)
    {
        return writeTour(sops() + u'/' + fileName, document);
    }

    QStringList libraryFiles() const
    {
        return QDir(sops()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    void load() { awaitTask(store->loadEntries()); }

    TourListEntry entryAt(const QString &path) const
    {
        for (const TourListEntry &entry : store->entries()) {
            if (entry.filePath == path)
                return entry;
        }
        ADD_FAILURE() << "not listed: " << path.toStdString();
        return {};
    }

    // Answers GET recorded_tour/<id> with a tour of one screenshot per entry of
    // `screenshots`, each served at its own path.
    void serveTour(qint64 id, const QString &name, const QList<QByteArray> &screenshots = {})
    {
        QJsonArray steps;
        for (int i = 0; i < screenshots.size(); ++i) {
            const QString image = s("/web/image/%1-%2").arg(id).arg(i);
            server.on("GET", image, FakeServer::Response::json(screenshots[i]));
            steps.append(QJsonObject{{s("step_id"), id * 100 + i},
                                     {s("sequence"), i},
                                     {s("fragile"), false},
                                     {s("in_modal"), false},
                                     {s("screenshot_url"), image},
                                     {s("screenshot_id"), id * 100 + i}});
        }
        const QJsonObject tour{{s("id"), id},
                               {s("name"), name},
                               {s("url"), server.url().toString() + s("/odoo")},
                               {s("steps"), steps}};
        server.on("GET", tourPath(id),
                  FakeServer::Response::json(QJsonDocument(tour).toJson(QJsonDocument::Compact)));
    }

    QStringList requested() const
    {
        QStringList lines;
        for (const FakeServer::Request &request : server.requests())
            lines.append(QString::fromLatin1(request.method) + u' ' + request.path);
        return lines;
    }

    // The tombstones as the next process would read them from the defaults file.
    QVariantList tombstones() const
    {
        return UserDefaults(defaults.filePath()).object(SettingsKeys::tourSyncTombstones).toList();
    }

    QCoro::Task<> syncDouble(QStringList paths)
    {
        synced.append(paths);
        // A sync answers later, and may bring a tour down from the server meanwhile.
        QTimer later;
        later.setSingleShot(true);
        later.start(30);
        co_await later;
        if (syncWrites)
            put(sops() + s("/Pulled.orvtour"), tourDocument(s("Pulled")).encode());
    }

    FakeServer server;
    ComposerModel composer;
    RecordingAlerts alerts;
    QStringList toasts;
    QList<QStringList> synced;
    bool syncWrites = false;
    QList<QVariantMap> nativeMessages;
    int sectionShown = 0;
    int toursChangedPosts = 0;
    QObject observer;
    std::unique_ptr<TourStore> store;
    std::unique_ptr<TourActions> actions;
};

TEST_F(TourActionsTest, ImportingOnlyToursTheLibraryHoldsFetchesNothingAndAnnouncesNothing)
{
    signIn();
    writeLibraryTour(s("Invoices.orvtour"), tourDocument(s("Invoices"), 7));
    writeLibraryTour(s("Payroll.orvtour"), tourDocument(s("Payroll"), 8));
    load();
    serveTour(7, s("Invoices"));
    serveTour(8, s("Payroll"));
    QSignalSpy reloads(store.get(), &TourStore::entriesChanged);

    EXPECT_EQ(awaitTask(actions->importToursFromOrvelo({8, 7})), 0);

    QTest::qWait(20);
    EXPECT_TRUE(requested().isEmpty());
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_EQ(toursChangedPosts, 0);
    EXPECT_EQ(libraryFiles(), (QStringList{s("Invoices.orvtour"), s("Payroll.orvtour")}));
}

TEST_F(TourActionsTest, ImportWritesEachNewServerTourUnderAFreeNameAndSkipsTheOnesThatFail)
{
    signIn();
    const QString local = writeLibraryTour(s("Invoices.orvtour"), tourDocument(s("Invoices")));
    const QByteArray localBytes = readFile(local);
    load();
    serveTour(7, s("Invoices"), {QByteArray("first screenshot")});
    server.on("GET", tourPath(8), FakeServer::Response::json(R"({"error": "boom"})", 500));
    serveTour(9, s("Payroll"));

    EXPECT_EQ(awaitTask(actions->importToursFromOrvelo({7, 8, 9})), 2);

    EXPECT_EQ(requested(), (QStringList{s("GET ") + tourPath(7), s("GET /web/image/7-0"),
                                        s("GET ") + tourPath(8), s("GET ") + tourPath(9)}));
    EXPECT_EQ(libraryFiles(),
              (QStringList{s("Invoices 2.orvtour"), s("Invoices.orvtour"), s("Payroll.orvtour")}));
    EXPECT_EQ(readFile(local), localBytes);
    const OrvTourDocument imported = OrvTourDocument::decode(readFile(sops() + s("/Invoices 2.orvtour")));
    EXPECT_EQ(imported.metadata.odooTourId, 7);
    EXPECT_EQ(imported.originals.values(), QList<QByteArray>{QByteArray("first screenshot")});
    // The library was reloaded before the change was announced.
    QList<std::optional<qint64>> listed;
    for (const TourListEntry &entry : store->entries())
        listed.append(entry.odooTourId);
    EXPECT_EQ(listed.size(), 3);
    EXPECT_TRUE(listed.contains(7) && listed.contains(9));
    EXPECT_EQ(toursChangedPosts, 1);
}

TEST_F(TourActionsTest, ASopOfAnotherServerDoesNotHoldTheTourOfTheSameNumberHere)
{
    signIn();
    writeLibraryTour(s("Elsewhere.orvtour"),
                     tourDocument(s("Elsewhere"), 7, s("https://erp.other.example/odoo"),
                                  s("https://erp.other.example|prod")));
    load();
    serveTour(7, s("Invoices"));

    EXPECT_EQ(awaitTask(actions->importToursFromOrvelo({7})), 1);

    EXPECT_EQ(libraryFiles(), (QStringList{s("Elsewhere.orvtour"), s("Invoices.orvtour")}));
}

TEST_F(TourActionsTest, AServerTourNamedLongerThanAFileNameMayBeIsWrittenUnderAShortenedName)
{
    signIn();
    load();
    // Two bytes a letter in UTF-8: 600 bytes.
    const QString name(300, QChar(0x00DC));
    serveTour(7, name, {QByteArray("server screenshot")});

    EXPECT_EQ(awaitTask(actions->importToursFromOrvelo({7})), 1);

    ASSERT_EQ(libraryFiles().size(), 1);
    const QString file = libraryFiles().first();
    EXPECT_LE(file.toUtf8().size(), 255);
    EXPECT_TRUE(file.startsWith(QString(100, QChar(0x00DC))));
    const OrvTourDocument imported = OrvTourDocument::decode(readFile(sops() + u'/' + file));
    EXPECT_EQ(imported.metadata.name, name);
    EXPECT_EQ(imported.originals.values(), QList<QByteArray>{QByteArray("server screenshot")});
}

TEST_F(TourActionsTest, AServerTourThatCannotBePackedIsNotCountedAndLeavesNoFile)
{
    signIn();
    load();
    // Each screenshot fits under the limit on its own; the document of both does not.
    const QByteArray screenshot(96 * 1024, 'x');
    serveTour(7, s("Too big"), {screenshot, screenshot});
    serveTour(9, s("Payroll"));

    int imported = -1;
    {
        const FileSizeLimit nearlyFull(128 * 1024);
        imported = awaitTask(actions->importToursFromOrvelo({7, 9}));
    }

    EXPECT_EQ(imported, 1);
    EXPECT_EQ(libraryFiles(), QStringList{s("Payroll.orvtour")});
    EXPECT_EQ(toursChangedPosts, 1);
}

TEST_F(TourActionsTest, DeletingBothAsksTheConnectedServerOrLeavesATombstone)
{
    // A server name with letters, so that a url can name it in other letter case.
    const QString address = s("http://localhost:%1").arg(server.url().port());
    connectTo(address);
    const QString identity = address + s("|prod");
    enum SignIn { signedIn, noKey, noUserName };
    const struct
    {
        const char *name;
        TourDeleteScope scope;
        SignIn signIn;
        FakeServer::Response answer;
        QString url;
        std::optional<QString> server;
        bool deleteSent;
        bool tombstone;
    } rows[] = {
        {"deleted on the server", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), address + s("/odoo"), {}, true, false},
        {"the server keeps it", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": false})"), address + s("/odoo"), {}, true, true},
        {"the server fails", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"error": "boom"})", 500), address + s("/odoo"), {}, true,
         true},
        {"signed out, no key", TourDeleteScope::both, noKey,
         FakeServer::Response::json(R"({"deleted": true})"), address + s("/odoo"), {}, false, true},
        {"signed out, no user", TourDeleteScope::both, noUserName,
         FakeServer::Response::json(R"({"deleted": true})"), address + s("/odoo"), {}, false, true},
        {"the file alone", TourDeleteScope::localOnly, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), address + s("/odoo"), {}, false, false},
        {"named for another server", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), address + s("/odoo"),
         s("https://erp.other.example|prod"), false, false},
        {"named for another database", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), address + s("/odoo"),
         address + s("|staging"), false, false},
        {"recorded on another host", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), s("https://erp.other.example/odoo"), {},
         false, false},
        {"own host in other letter case", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"),
         s("http://LocalHost:%1/odoo").arg(server.url().port()), {}, true, false},
        {"no url", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), QString(), {}, true, false},
        {"named for this server, recorded elsewhere", TourDeleteScope::both, signedIn,
         FakeServer::Response::json(R"({"deleted": true})"), s("https://erp.other.example/odoo"),
         identity, true, false},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRoutes();
        server.clearRequests();
        defaults.remove(SettingsKeys::tourSyncTombstones);
        settings.setApiKey(row.signIn == noKey ? QString() : s("k3y-5ecr3t"));
        if (row.signIn == noUserName)
            defaults.remove(SettingsKeys::connectedUserName);
        else
            defaults.set(SettingsKeys::connectedUserName, s("Ada Admin"));
        server.on("DELETE", tourPath(7), row.answer);
        const QString path = writeLibraryTour(s("Tour %1.orvtour").arg(++n),
                                              tourDocument(s("Tour"), 7, row.url, row.server));
        load();

        awaitTask(actions->deleteSelectedTours({entryAt(path)}, row.scope));

        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(requested(), row.deleteSent ? QStringList{s("DELETE ") + tourPath(7)} : QStringList());
        EXPECT_EQ(tombstones(), row.tombstone ? QVariantList{qlonglong(7)} : QVariantList());
        EXPECT_TRUE(store->entries().isEmpty());
    }
}

TEST_F(TourActionsTest, ATourFileInTheLibraryOpensInPlace)
{
    const QString path = writeLibraryTour(s("Onboarding.orvtour"), tourDocument(s("Onboarding")));
    const QByteArray bytes = readFile(path);
    const struct
    {
        const char *name;
        QString given;
    } rows[] = {
        {"its path", path},
        {"a path through a detour", sops() + s("/../SOPs/Onboarding.orvtour")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        composer.dismiss();

        awaitTask(actions->importOrvTourFile(row.given));

        ASSERT_TRUE(composer.store());
        EXPECT_EQ(composer.store()->metadata().name, s("Onboarding"));
        ASSERT_TRUE(composer.orvtourURL());
        EXPECT_EQ(QFileInfo(composer.orvtourURL()->toLocalFile()).canonicalFilePath(),
                  QFileInfo(path).canonicalFilePath());
        EXPECT_EQ(libraryFiles(), QStringList{s("Onboarding.orvtour")});
        EXPECT_EQ(readFile(path), bytes);
    }
    EXPECT_EQ(sectionShown, 2);
    EXPECT_EQ(toursChangedPosts, 2);
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(u'\n').toStdString();
}

TEST_F(TourActionsTest, ATourFileFromElsewhereIsCopiedUnderItsSopNameNeverOverAnother)
{
    const QString mine = writeLibraryTour(s("Quarterly close.orvtour"), tourDocument(s("Quarterly close")));
    const QByteArray mineBytes = readFile(mine);
    const QString source =
        writeTour(home.path() + s("/Downloads/download (3).orvtour"), tourDocument(s("Quarterly close")));
    const QByteArray sourceBytes = readFile(source);
    const struct
    {
        const char *name;
        bool hidePersonalData;
        QString copy;
        bool identical;
    } rows[] = {
        {"as it is", false, s("Quarterly close 2.orvtour"), true},
        {"waiting for the personal-data check", true, s("Quarterly close 3.orvtour"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setSopHidePersonalData(row.hidePersonalData);

        awaitTask(actions->importOrvTourFile(source));

        const QString copy = sops() + u'/' + row.copy;
        ASSERT_TRUE(QFile::exists(copy)) << libraryFiles().join(u", ").toStdString();
        const ToolRun cmp = runTool(s("cmp"), {s("-s"), source, copy});
        EXPECT_EQ(cmp.exitCode == 0, row.identical) << cmp.exitCode;
        const OrvTourDocument copied = OrvTourDocument::decode(readFile(copy));
        EXPECT_EQ(copied.metadata.shots.at(0).isPersonalDataCheckPending(), row.hidePersonalData);
        EXPECT_EQ(copied.originals, OrvTourDocument::decode(sourceBytes).originals);
        ASSERT_TRUE(composer.orvtourURL());
        EXPECT_EQ(*composer.orvtourURL(), QUrl::fromLocalFile(copy));
        ASSERT_TRUE(composer.store());
        EXPECT_EQ(composer.store()->metadata().id, copied.metadata.id);
    }
    EXPECT_EQ(readFile(source), sourceBytes);
    EXPECT_EQ(readFile(mine), mineBytes);
    EXPECT_EQ(libraryFiles().size(), 3);
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(u'\n').toStdString();
}

TEST_F(TourActionsTest, ATourFileThatCannotBeReadIsRefusedAndLeavesTheLibraryAsItWas)
{
    OrvTourDocument newer = tourDocument(s("From the future"));
    newer.version = OrvTourDocument::currentVersion + 1;
    const struct
    {
        const char *name;
        QString path;
        QByteArray bytes;
        QStringList library;
    } rows[] = {
        {"garbage", home.path() + s("/Broken.orvtour"), QByteArray("bplist00 and then nothing"), {}},
        {"empty", home.path() + s("/Empty.orvtour"), QByteArray(), {}},
        {"a newer format", home.path() + s("/Newer.orvtour"), newer.encode(), {}},
        {"garbage in the library", sops() + s("/Broken.orvtour"), QByteArray("not a tour"),
         {s("Broken.orvtour")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.titles.clear();
        put(row.path, row.bytes);

        awaitTask(actions->importOrvTourFile(row.path));

        EXPECT_EQ(alerts.titles, QStringList{s("Could not import tour")});
        EXPECT_EQ(libraryFiles(), row.library);
        EXPECT_EQ(readFile(row.path), row.bytes);
    }
    EXPECT_FALSE(composer.store());
    EXPECT_EQ(sectionShown, 0);
    EXPECT_EQ(toursChangedPosts, 0);
}

TEST_F(TourActionsTest, ADamagedSopOfThisServerOpensAsANewCopyOfTheServersAndStays)
{
    signIn();
    const QString damaged = writeLibraryTour(
        s("Invoices.orvtour"), tourDocument(s("Invoices"), 7, server.url().toString() + s("/odoo")));
    load();
    const TourListEntry entry = entryAt(damaged);
    // Damaged after the library listed it.
    const QByteArray garbage("bplist00\xff\xff\xff garbage where the tour was", 40);
    put(damaged, garbage);
    serveTour(7, s("Invoices"), {QByteArray("server screenshot")});

    awaitTask(actions->openTourEntry(entry));

    EXPECT_EQ(toasts, QStringList{TourActions::localCopyUnreadableToast});
    EXPECT_EQ(readFile(damaged), garbage);
    const QString copy = sops() + s("/Invoices 2.orvtour");
    EXPECT_EQ(libraryFiles(), (QStringList{s("Invoices 2.orvtour"), s("Invoices.orvtour")}));
    EXPECT_EQ(OrvTourDocument::decode(readFile(copy)).metadata.odooTourId, 7);
    ASSERT_TRUE(composer.orvtourURL());
    EXPECT_EQ(*composer.orvtourURL(), QUrl::fromLocalFile(copy));
    ASSERT_TRUE(composer.store());
    EXPECT_EQ(composer.store()->metadata().odooTourId, 7);
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(u'\n').toStdString();
}

TEST_F(TourActionsTest, ADamagedSopWithoutAServerCopyHereIsReportedAndLeftAlone)
{
    signIn();
    serveTour(7, s("Unrelated"));
    const struct
    {
        const char *name;
        OrvTourDocument document;
    } rows[] = {
        {"never on a server", tourDocument(s("Local"))},
        // Its number names some other tour here.
        {"from another server", tourDocument(s("Elsewhere"), 7, s("https://erp.other.example/odoo"),
                                             s("https://erp.other.example|prod"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.titles.clear();
        const QString path = writeLibraryTour(row.document.metadata.name + s(".orvtour"), row.document);
        load();
        const TourListEntry entry = entryAt(path);
        put(path, QByteArray("not a tour any more"));

        awaitTask(actions->openTourEntry(entry));

        EXPECT_EQ(alerts.titles, QStringList{s("Could not open SOP")});
        EXPECT_EQ(readFile(path), QByteArray("not a tour any more"));
    }
    EXPECT_TRUE(requested().isEmpty()) << requested().join(u", ").toStdString();
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(libraryFiles(), (QStringList{s("Elsewhere.orvtour"), s("Local.orvtour")}));
    EXPECT_FALSE(composer.store());
}

TEST_F(TourActionsTest, EachOpeningOfAServerTourIsANewSopThatTellsTheExtensionOfItsSaves)
{
    signIn();
    serveTour(7, s("Invoices"), {QByteArray("server screenshot")});

    awaitTask(actions->openTourForEditing(7));
    awaitTask(actions->openTourForEditing(7));

    EXPECT_EQ(libraryFiles(), (QStringList{s("Invoices 2.orvtour"), s("Invoices.orvtour")}));
    const OrvTourDocument first = OrvTourDocument::decode(readFile(sops() + s("/Invoices.orvtour")));
    const OrvTourDocument second = OrvTourDocument::decode(readFile(sops() + s("/Invoices 2.orvtour")));
    EXPECT_NE(first.metadata.id, second.metadata.id);
    EXPECT_EQ(second.originals.values(), QList<QByteArray>{QByteArray("server screenshot")});
    ASSERT_TRUE(composer.orvtourURL());
    EXPECT_EQ(*composer.orvtourURL(), QUrl::fromLocalFile(sops() + s("/Invoices 2.orvtour")));
    ASSERT_TRUE(composer.store());
    EXPECT_EQ(composer.store()->metadata().id, second.metadata.id);
    EXPECT_EQ(sectionShown, 2);
    EXPECT_EQ(toursChangedPosts, 2);

    ASSERT_TRUE(composer.onSaved());
    composer.onSaved()(7, s("Invoices v2"));
    EXPECT_EQ(nativeMessages, (QList<QVariantMap>{{{s("type"), s("tour_saved_to_odoo")},
                                                   {s("tour_id"), qlonglong(7)},
                                                   {s("tour_name"), s("Invoices v2")}}}));
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(u'\n').toStdString();
}

TEST_F(TourActionsTest, AServerTourThatCannotBeFetchedIsReportedAndWritesNothing)
{
    server.on("GET", tourPath(8), FakeServer::Response::json(R"({"error": "boom"})", 500));
    const struct
    {
        const char *name;
        bool signedIn;
        qint64 id;
    } rows[] = {
        {"server error", true, 8},
        {"unknown tour", true, 9},
        {"signed out", false, 8},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.titles.clear();
        settings.setApiKey(row.signedIn ? s("k3y-5ecr3t") : QString());

        awaitTask(actions->openTourForEditing(row.id));

        EXPECT_EQ(alerts.titles, QStringList{s("Could not open tour")});
    }
    EXPECT_TRUE(libraryFiles().isEmpty()) << libraryFiles().join(u", ").toStdString();
    EXPECT_FALSE(composer.store());
    EXPECT_EQ(sectionShown, 0);
}

TEST_F(TourActionsTest, ASopThatCannotBePackedIsTriedTwiceThenReportedWhileTheComposerKeepsIt)
{
    signIn();
    const QByteArray screenshot(96 * 1024, 'x');
    serveTour(7, s("Too big"), {screenshot, screenshot});
    LogCapture log;

    {
        const FileSizeLimit nearlyFull(128 * 1024);
        awaitTask(actions->openTourForEditing(7));
    }

    EXPECT_EQ(alerts.titles, QStringList{TourActions::couldNotSaveTitle});
    int attempts = 0;
    for (const QString &line : log.lines())
        attempts += line.contains(s("Packing")) && line.contains(s("failed")) ? 1 : 0;
    EXPECT_EQ(attempts, 2);
    ASSERT_TRUE(composer.store());
    EXPECT_EQ(composer.store()->metadata().odooTourId, 7);
    // The reserved name stays the SOP's, for the composer's next save.
    ASSERT_TRUE(composer.orvtourURL());
    EXPECT_EQ(*composer.orvtourURL(), QUrl::fromLocalFile(sops() + s("/Too big.orvtour")));
    EXPECT_EQ(sectionShown, 1);

    awaitTask(composer.store()->exportAsOrvTour(sops() + s("/Too big.orvtour")));
    EXPECT_EQ(OrvTourDocument::decode(readFile(sops() + s("/Too big.orvtour"))).originals.size(), 2);
}

TEST_F(TourActionsTest, NewBlankSOPOpensAndIsAnnouncedAlsoWhenItsFileCannotBeWritten)
{
    // A file where the library folder should be: no SOP file can be written.
    QDir().mkpath(home.path() + s("/Captures"));
    put(sops(), "not a folder");
    awaitTask(actions->newBlankSOP());
    ASSERT_TRUE(composer.store());
    EXPECT_EQ(composer.store()->metadata().steps.size(), 0);
    EXPECT_FALSE(composer.orvtourURL());
    EXPECT_EQ(alerts.titles, QStringList{TourActions::couldNotSaveTitle});
    EXPECT_EQ(toursChangedPosts, 1);

    // Written: each new SOP its own file under the default name, with no alert.
    QFile::remove(sops());
    alerts.titles.clear();
    awaitTask(actions->newBlankSOP());
    const std::shared_ptr<TourLocalStore> first = composer.store();
    awaitTask(actions->newBlankSOP());
    EXPECT_NE(composer.store(), first);
    EXPECT_TRUE(alerts.titles.isEmpty());
    EXPECT_EQ(toursChangedPosts, 3);
    load();
    ASSERT_EQ(store->entries().size(), 2);
    EXPECT_NE(store->entries()[0].filePath, store->entries()[1].filePath);
}

TEST_F(TourActionsTest, SyncingHandsOverTheFilesInOrderThenReloadsTheLibrary)
{
    const QString a = writeLibraryTour(s("A.orvtour"), tourDocument(s("A")));
    const QString b = writeLibraryTour(s("B.orvtour"), tourDocument(s("B")));
    load();
    syncWrites = true;
    QList<TourListEntry> selection{entryAt(b), entryAt(a)};

    awaitTask(actions->syncSelectedTours(selection));

    EXPECT_EQ(synced, QList<QStringList>{(QStringList{b, a})});
    QStringList names;
    for (const TourListEntry &entry : store->entries())
        names.append(entry.name);
    names.sort();
    EXPECT_EQ(names, (QStringList{s("A"), s("B"), s("Pulled")}));
}

// The whole application, with the alerts recorded instead of shown.
class TourActionsRunningApp : public RunningAppFixture
{
protected:
    void launchRecordingAlerts()
    {
        AppDelegate::Environment environment{
            {s("OrveloCapture")}, &defaults, &keychain, &center, distributed, nullptr, false};
        environment.clock = &clock;
        environment.alerts = &alerts;
        delegate = std::make_unique<AppDelegate>(std::move(environment));
        delegate->applicationDidFinishLaunching();
        QTest::qWait(50);
    }

    RecordingAlerts alerts;
    // Where the application entry puts what a later launch hands over.
    IncomingURLInbox inbox{center};
};

TEST_F(TourActionsRunningApp, ATourFileGivenToALaterLaunchLandsInTheLibraryAndTheComposer)
{
    signIn();
    launchRecordingAlerts();
    const QString source = home.path() + s("/Downloads/shared.orvtour");
    put(source, tourDocument(s("Month-end close")).encode());

    inbox.receive({source});

    const ComposerModel &composer = delegate->composerModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.store() != nullptr; }, 5000))
        << alerts.shown.join(u'\n').toStdString();
    const QString copy =
        TourStore::sopsDirectory(delegate->settings()) + s("/Month-end close.orvtour");
    EXPECT_TRUE(QFile::exists(copy));
    ASSERT_TRUE(composer.orvtourURL());
    EXPECT_EQ(*composer.orvtourURL(), QUrl::fromLocalFile(copy));
    EXPECT_EQ(composer.store()->metadata().name, s("Month-end close"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<TourListEntry> &entries = delegate->tourStore()->entries();
            return std::any_of(entries.cbegin(), entries.cend(),
                               [&](const TourListEntry &entry) { return entry.filePath == copy; });
        },
        5000));
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(u'\n').toStdString();
}

} // namespace
