#include "settings/AccountNotifications.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFuture>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include <functional>

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    QString defaultsPath() const
    {
        return home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist");
    }
    QStringList notificationsPosted() const { return posted; }

    void SetUp() override
    {
        QObject::connect(&center, &NotificationCenter::posted, &center,
                         [this](const QString &name, const QVariantMap &) { posted.append(name); });
    }

    TempHome home;
    UserDefaults defaults{defaultsPath()};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore store{defaults, keychain, center};
    QStringList posted;
};

using Read = std::function<QVariant(const SettingsStore &)>;

QVariant optionalId(const SettingsStore &s)
{
    const auto id = s.drawingsLastProjectId();
    return id ? QVariant(qlonglong(*id)) : QVariant();
}

} // namespace

TEST_F(SettingsStoreTest, ReadsApplyTypeChecksAndDefaults)
{
    const QString defaultFolder = home.desktop() + QStringLiteral("/Orvelo Captures");
    struct Case
    {
        const char *name;
        QString key;
        QVariant stored; // invalid: the key is absent
        Read read;
        QVariant expected;
    };
    const QVariant absent;
    const Read screenshotSeconds = [](auto &s) { return QVariant(qlonglong(s.screenshotInterval().count())); };
    const Read syncSeconds = [](auto &s) { return QVariant(qlonglong(s.activitySyncInterval().count())); };
    const Case cases[] = {
        {"menu icon absent", SettingsKeys::menuBarIcon, absent,
         [](auto &s) { return QVariant(s.menuBarIconVisible()); }, true},
        {"menu icon false", SettingsKeys::menuBarIcon, false,
         [](auto &s) { return QVariant(s.menuBarIconVisible()); }, false},
        {"menu icon text", SettingsKeys::menuBarIcon, QStringLiteral("no"),
         [](auto &s) { return QVariant(s.menuBarIconVisible()); }, true},
        {"crash consent absent", SettingsKeys::crashReportsEnabled, absent,
         [](auto &s) { return QVariant(s.crashReportsEnabled()); }, true},
        {"crash consent integer", SettingsKeys::crashReportsEnabled, qlonglong(0),
         [](auto &s) { return QVariant(s.crashReportsEnabled()); }, true},
        {"clipboard absent", SettingsKeys::captureAutoClipboard, absent,
         [](auto &s) { return QVariant(s.captureAutoClipboard()); }, true},
        {"flash absent", SettingsKeys::captureFlashEnabled, absent,
         [](auto &s) { return QVariant(s.captureFlashEnabled()); }, true},
        {"tracking screenshots absent", SettingsKeys::screenshotsEnabled, absent,
         [](auto &s) { return QVariant(s.screenshotsEnabled()); }, true},
        {"hide personal data absent", SettingsKeys::sopHidePersonalData, absent,
         [](auto &s) { return QVariant(s.sopHidePersonalData()); }, true},
        {"sound stored", SettingsKeys::captureSoundEnabled, true,
         [](auto &s) { return QVariant(s.captureSoundEnabled()); }, true},
        {"text recognition as text", SettingsKeys::captureOcrEnabled, QStringLiteral("yes"),
         [](auto &s) { return QVariant(s.captureOCREnabled()); }, false},
        {"captions absent", SettingsKeys::aiDescriptionsEnabled, absent,
         [](auto &s) { return QVariant(s.aiDescriptionsEnabled()); }, false},
        {"appearance absent", SettingsKeys::appearance, absent,
         [](auto &s) { return QVariant(s.appearance()); }, QStringLiteral("System")},
        {"appearance dark", SettingsKeys::appearance, QStringLiteral("Dark"),
         [](auto &s) { return QVariant(s.appearance()); }, QStringLiteral("Dark")},
        {"format absent", SettingsKeys::recordingDefaultFormat, absent,
         [](auto &s) { return QVariant(s.recordingDefaultFormat()); }, QStringLiteral("mp4")},
        {"resolution absent", SettingsKeys::recordingMaxResolution, absent,
         [](auto &s) { return QVariant(s.recordingMaxResolution()); }, QStringLiteral("original")},
        {"fps absent", SettingsKeys::recordingFps, absent,
         [](auto &s) { return QVariant(s.recordingFPS()); }, 30},
        {"fps stored", SettingsKeys::recordingFps, qlonglong(60),
         [](auto &s) { return QVariant(s.recordingFPS()); }, 60},
        {"fps as text", SettingsKeys::recordingFps, QStringLiteral("60"),
         [](auto &s) { return QVariant(s.recordingFPS()); }, 30},
        {"fps as real", SettingsKeys::recordingFps, 24.5,
         [](auto &s) { return QVariant(s.recordingFPS()); }, 30},
        {"fps zero", SettingsKeys::recordingFps, qlonglong(0),
         [](auto &s) { return QVariant(s.recordingFPS()); }, 30},
        {"fps negative", SettingsKeys::recordingFps, qlonglong(-24),
         [](auto &s) { return QVariant(s.recordingFPS()); }, 30},
        {"fps largest", SettingsKeys::recordingFps, qlonglong(2147483647),
         [](auto &s) { return QVariant(s.recordingFPS()); }, 2147483647},
        {"fps past 32 bits", SettingsKeys::recordingFps, qlonglong(2147483648LL),
         [](auto &s) { return QVariant(s.recordingFPS()); }, 30},
        {"recording countdown absent", SettingsKeys::recordingCountdownDuration, absent,
         [](auto &s) { return QVariant(s.recordingCountdownDuration()); }, 3},
        {"recording countdown zero kept", SettingsKeys::recordingCountdownDuration, qlonglong(0),
         [](auto &s) { return QVariant(s.recordingCountdownDuration()); }, 0},
        {"screenshot countdown absent", SettingsKeys::screenshotCountdownDuration, absent,
         [](auto &s) { return QVariant(s.screenshotCountdownDuration()); }, 0},
        {"screenshot interval absent", SettingsKeys::screenshotInterval, absent, screenshotSeconds, 300},
        {"screenshot interval zero", SettingsKeys::screenshotInterval, qlonglong(0), screenshotSeconds, 300},
        {"screenshot interval negative", SettingsKeys::screenshotInterval, qlonglong(-5), screenshotSeconds, 300},
        {"screenshot interval as text", SettingsKeys::screenshotInterval, QStringLiteral("abc"), screenshotSeconds,
         300},
        {"screenshot interval stored", SettingsKeys::screenshotInterval, qlonglong(120), screenshotSeconds, 120},
        {"screenshot interval a day", SettingsKeys::screenshotInterval, qlonglong(86400), screenshotSeconds, 86400},
        {"screenshot interval past a day", SettingsKeys::screenshotInterval, qlonglong(86401), screenshotSeconds,
         86400},
        {"screenshot interval past milliseconds", SettingsKeys::screenshotInterval, qlonglong(9300000000000000LL),
         screenshotSeconds, 86400},
        {"sync interval absent", SettingsKeys::activitySyncInterval, absent, syncSeconds, 60},
        {"sync interval negative", SettingsKeys::activitySyncInterval, qlonglong(-1), syncSeconds, 60},
        {"sync interval as real", SettingsKeys::activitySyncInterval, 30.5, syncSeconds, 60},
        {"sync interval stored", SettingsKeys::activitySyncInterval, qlonglong(15), syncSeconds, 15},
        {"sync interval largest integer", SettingsKeys::activitySyncInterval,
         qlonglong(std::numeric_limits<qint64>::max()), syncSeconds, 86400},
        {"quality absent", SettingsKeys::screenshotQuality, absent,
         [](auto &s) { return QVariant(s.screenshotQuality()); }, 50},
        {"quality zero", SettingsKeys::screenshotQuality, qlonglong(0),
         [](auto &s) { return QVariant(s.screenshotQuality()); }, 50},
        {"quality stored", SettingsKeys::screenshotQuality, qlonglong(80),
         [](auto &s) { return QVariant(s.screenshotQuality()); }, 80},
        {"min digits absent", SettingsKeys::sopPersonalDataMinDigits, absent,
         [](auto &s) { return QVariant(s.sopPersonalDataMinDigits()); }, 9},
        {"min digits below range", SettingsKeys::sopPersonalDataMinDigits, qlonglong(4),
         [](auto &s) { return QVariant(s.sopPersonalDataMinDigits()); }, 6},
        {"min digits lower bound", SettingsKeys::sopPersonalDataMinDigits, qlonglong(6),
         [](auto &s) { return QVariant(s.sopPersonalDataMinDigits()); }, 6},
        {"min digits upper bound", SettingsKeys::sopPersonalDataMinDigits, qlonglong(19),
         [](auto &s) { return QVariant(s.sopPersonalDataMinDigits()); }, 19},
        {"min digits above range", SettingsKeys::sopPersonalDataMinDigits, qlonglong(25),
         [](auto &s) { return QVariant(s.sopPersonalDataMinDigits()); }, 19},
        {"min digits as text", SettingsKeys::sopPersonalDataMinDigits, QStringLiteral("12"),
         [](auto &s) { return QVariant(s.sopPersonalDataMinDigits()); }, 9},
        {"storage cap absent", SettingsKeys::drawingsStorageCapMb, absent,
         [](auto &s) { return QVariant(s.drawingsStorageCapMB()); }, 2048},
        {"storage cap zero", SettingsKeys::drawingsStorageCapMb, qlonglong(0),
         [](auto &s) { return QVariant(s.drawingsStorageCapMB()); }, 2048},
        {"storage cap stored", SettingsKeys::drawingsStorageCapMb, qlonglong(500),
         [](auto &s) { return QVariant(s.drawingsStorageCapMB()); }, 500},
        {"drawings absent", SettingsKeys::drawingsEnabled, absent,
         [](auto &s) { return QVariant(s.drawingsEnabled()); }, false},
        {"drawings plain read of text", SettingsKeys::drawingsEnabled, QStringLiteral("YES"),
         [](auto &s) { return QVariant(s.drawingsEnabled()); }, true},
        {"prompt shown plain read of number", SettingsKeys::extensionInstallPromptShown,
         qlonglong(1), [](auto &s) { return QVariant(s.extensionInstallPromptShown()); }, true},
        {"last project absent", SettingsKeys::drawingsLastProjectId, absent, optionalId, absent},
        {"last project stored", SettingsKeys::drawingsLastProjectId, qlonglong(42), optionalId,
         qlonglong(42)},
        {"last project as text", SettingsKeys::drawingsLastProjectId, QStringLiteral("42"),
         optionalId, absent},
        {"channel absent", SettingsKeys::updateChannel, absent,
         [](auto &s) { return QVariant(s.updateChannelChoice()); }, QString()},
        {"save location absent", SettingsKeys::captureSaveLocation, absent,
         [](auto &s) { return QVariant(s.captureSaveLocation()); }, defaultFolder},
        {"save location empty", SettingsKeys::captureSaveLocation, QString(),
         [](auto &s) { return QVariant(s.captureSaveLocation()); }, defaultFolder},
        {"save location stored", SettingsKeys::captureSaveLocation, QStringLiteral("/srv/caps"),
         [](auto &s) { return QVariant(s.captureSaveLocation()); }, QStringLiteral("/srv/caps")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            defaults.set(c.key, c.stored);
        else
            defaults.remove(c.key);
        const QVariant value = c.read(store);
        EXPECT_EQ(value, c.expected) << value.toString().toStdString();
    }
    EXPECT_FALSE(store.isConfigured());
}

TEST_F(SettingsStoreTest, SettersStoreTypedValuesThatPythonReads)
{
    store.setMenuBarIconVisible(false);
    store.setRecordingFPS(24);
    store.setAppearance(QStringLiteral("Light"));
    store.setDrawingsLastProjectId(7);
    store.setDrawingsStorageCapMB(50);
    EXPECT_EQ(store.drawingsStorageCapMB(), 100);
    store.setDrawingsStorageCapMB(101);
    EXPECT_EQ(store.drawingsStorageCapMB(), 101);

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
print(json.dumps({k: [type(v).__name__, v] for k, v in d.items()}))
)"),
                  defaultsPath()});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    auto typeOf = [&](const QString &key) { return seen[key].toArray().at(0).toString(); };
    EXPECT_EQ(typeOf(SettingsKeys::menuBarIcon), QStringLiteral("bool"));
    EXPECT_EQ(typeOf(SettingsKeys::recordingFps), QStringLiteral("int"));
    EXPECT_EQ(typeOf(SettingsKeys::appearance), QStringLiteral("str"));
    EXPECT_EQ(typeOf(SettingsKeys::drawingsLastProjectId), QStringLiteral("int"));
    EXPECT_EQ(seen[SettingsKeys::drawingsStorageCapMb].toArray().at(1).toInt(), 101);

    store.setDrawingsLastProjectId(std::nullopt);
    EXPECT_FALSE(defaults.contains(SettingsKeys::drawingsLastProjectId));
}

TEST_F(SettingsStoreTest, ConfiguredNeedsAnAddressBeyondSlashesAndBlanksAndAKey)
{
    struct Case
    {
        const char *name;
        QVariant url;
        QString key;
        bool configured;
    };
    const Case cases[] = {
        {"both", QStringLiteral("https://erp.example"), QStringLiteral("k1"), true},
        {"no key", QStringLiteral("https://erp.example"), QString(), false},
        {"no address", QVariant(), QStringLiteral("k1"), false},
        {"empty address", QString(), QStringLiteral("k1"), false},
        {"only a slash", QStringLiteral("/"), QStringLiteral("k1"), false},
        {"slashes and blanks", QStringLiteral(" // \n"), QStringLiteral("k1"), false},
        {"host with trailing slash", QStringLiteral("erp.example/"), QStringLiteral("k1"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.url.isValid())
            defaults.set(SettingsKeys::odooUrl, c.url);
        else
            defaults.remove(SettingsKeys::odooUrl);
        store.setApiKey(c.key);
        EXPECT_EQ(store.isConfigured(), c.configured);
        EXPECT_EQ(SettingsStore::isConfigured(c.url.toString(), c.key), c.configured);
    }
}

TEST_F(SettingsStoreTest, LogoutRunsItsStepsInOrder)
{
    DistributedNotificationCenter bus;
    DistributedNotificationCenter listener;
    ASSERT_TRUE(listener.isConnected());
    SettingsStore busStore(defaults, keychain, center, &bus);

    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://erp.example"));
    defaults.set(SettingsKeys::odooDb, QStringLiteral("prod"));
    busStore.setConnectedUserName(QStringLiteral("Ada"));
    busStore.setApiKey(QStringLiteral("secret-key"));
    ASSERT_TRUE(busStore.isConfigured());

    QStringList steps;
    secrets.onRemove = [&] {
        steps.append(QStringLiteral("keychain delete; db=%1; user=%2")
                         .arg(defaults.string(SettingsKeys::odooDb).value_or(QStringLiteral("?")),
                              defaults.string(SettingsKeys::connectedUserName).value_or(QString())));
    };
    center.observe(SettingsStore::connectionChangedNotification, &center, [&](const QVariantMap &) {
        steps.append(QStringLiteral("connection changed; user=%1; key stored=%2")
                         .arg(defaults.string(SettingsKeys::connectedUserName).value_or(QStringLiteral("?")))
                         .arg(secrets.items.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));
    });
    QSignalSpy loggedOut(&listener, &DistributedNotificationCenter::received);

    const int lookupsBefore = secrets.lookupCount;
    busStore.logout();

    ASSERT_TRUE(loggedOut.wait(5000));
    EXPECT_EQ(loggedOut.at(0).at(0).toString(), AccountNotifications::loggedOut);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("keychain delete; db=; user=Ada"),
                                  QStringLiteral("connection changed; user=; key stored=no")}));
    EXPECT_EQ(defaults.string(SettingsKeys::odooUrl), QStringLiteral("https://erp.example"));
    EXPECT_EQ(busStore.apiKey(), QString());
    EXPECT_FALSE(busStore.isConfigured());
    EXPECT_EQ(secrets.lookupCount, lookupsBefore); // the cache answers; no keyring read
}

TEST_F(SettingsStoreTest, ApiKeyIsCachedButALockedKeyringIsAskedAgain)
{
    secrets.unavailable = true;
    EXPECT_EQ(store.apiKey(), QString());
    EXPECT_EQ(store.apiKey(), QString());
    EXPECT_EQ(secrets.lookupCount, 2); // not cached as "no key"

    secrets.unavailable = false;
    secrets.items.insert({KeychainStore::service, KeychainStore::apiKeyAccount},
                         QStringLiteral("unlocked-key"));
    EXPECT_EQ(store.apiKey(), QStringLiteral("unlocked-key"));
    EXPECT_EQ(store.apiKey(), QStringLiteral("unlocked-key"));
    EXPECT_EQ(secrets.lookupCount, 3); // cached from now on

    // A key stored by another process later is not seen: the cache holds until assigned.
    secrets.items.insert({KeychainStore::service, KeychainStore::apiKeyAccount},
                         QStringLiteral("other"));
    EXPECT_EQ(store.apiKey(), QStringLiteral("unlocked-key"));
}

namespace {

// A keyring whose lookups wait until the test lets them answer, and tell on which
// thread they ran.
class GatedSecretStore final : public SecretStore
{
public:
    Lookup lookup(const QString &, const QString &) override
    {
        thread = QThread::currentThread();
        entered.release();
        answer.acquire();
        ++lookups;
        return locked ? Lookup{Status::Unavailable, {}, QStringLiteral("locked")}
                      : Lookup{Status::Found, QStringLiteral("early-key"), {}};
    }
    void store(const QString &, const QString &, const QString &, const QString &) override {}
    void remove(const QString &, const QString &) override {}

    QSemaphore entered;
    QSemaphore answer;
    std::atomic<QThread *> thread = nullptr;
    std::atomic<int> lookups = 0;
    std::atomic<bool> locked = false;
};

} // namespace

TEST_F(SettingsStoreTest, TheEarlyKeyReadRunsBesideTheCallerAndServesTheFirstReader)
{
    struct Case {
        const char *name;
        bool address;
        bool readerWaitsForIt;
    };
    for (const Case &c : {Case{"read before anyone asks", true, false},
                          Case{"a reader comes while it runs", true, true},
                          Case{"no server address", false, false}}) {
        SCOPED_TRACE(c.name);
        GatedSecretStore gated;
        KeychainStore gatedKeychain(gated);
        defaults.set(SettingsKeys::odooUrl, c.address ? QStringLiteral("https://erp.example") : QString());
        QFuture<KeychainStore::Read> read = SettingsStore::startReadingApiKey(defaults, gatedKeychain);
        if (!c.address) {
            EXPECT_FALSE(read.isValid());
            EXPECT_FALSE(gated.entered.tryAcquire(1, 200)) << "a signed-out start reads no keyring";
            continue;
        }
        SettingsStore early(defaults, gatedKeychain, center);
        early.adoptApiKeyRead(read);
        ASSERT_TRUE(gated.entered.tryAcquire(1, 5000));
        EXPECT_NE(gated.thread.load(), QThread::currentThread());
        std::thread releaser;
        if (c.readerWaitsForIt)
            releaser = std::thread([&gated] {
                QThread::msleep(50);
                gated.answer.release();
            });
        else
            gated.answer.release();
        EXPECT_EQ(early.apiKey(), QStringLiteral("early-key"));
        EXPECT_EQ(gated.lookups.load(), 1) << "the reader used the early read's answer";
        if (releaser.joinable())
            releaser.join();
        read.waitForFinished();
    }
}

TEST_F(SettingsStoreTest, AnEarlyReadOfALockedKeyringIsAnnouncedOnceItAnswers)
{
    GatedSecretStore gated;
    gated.locked = true;
    gated.answer.release(100);
    KeychainStore gatedKeychain(gated);
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://erp.example"));
    QFuture<KeychainStore::Read> read = SettingsStore::startReadingApiKey(defaults, gatedKeychain);
    SettingsStore early(defaults, gatedKeychain, center);
    early.adoptApiKeyRead(read);
    EXPECT_EQ(early.apiKey(), QString()) << "locked: no key yet";
    gated.locked = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notificationsPosted().contains(SettingsStore::connectionChangedNotification); },
        int(SettingsStore::keyringRetryInterval.count()) * 3));
    EXPECT_EQ(early.apiKey(), QStringLiteral("early-key"));
}

TEST_F(SettingsStoreTest, AnUnlockedKeyringIsAnnouncedWhicheverReadSeesItFirst)
{
    const auto insertKey = [this] {
        secrets.items.insert({KeychainStore::service, KeychainStore::apiKeyAccount},
                             QStringLiteral("unlocked-key"));
    };
    struct Case {
        const char *name;
        bool anotherReaderFirst;
    };
    for (const Case &c : {Case{"the retry timer finds it", false},
                          Case{"another reader finds it first", true}}) {
        SCOPED_TRACE(c.name);
        SettingsStore locked(defaults, keychain, center);
        secrets.items.clear();
        secrets.unavailable = true;
        EXPECT_EQ(locked.apiKey(), QString());
        posted.clear();

        secrets.unavailable = false;
        insertKey();
        if (c.anotherReaderFirst) {
            EXPECT_EQ(locked.apiKey(), QStringLiteral("unlocked-key"));
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return notificationsPosted().contains(SettingsStore::connectionChangedNotification); },
            int(SettingsStore::keyringRetryInterval.count()) * 3));
        EXPECT_EQ(notificationsPosted().count(SettingsStore::connectionChangedNotification), 1);
    }
}

TEST_F(SettingsStoreTest, ApiKeyThatCannotBeSavedChangesNothing)
{
    store.setApiKey(QStringLiteral("first"));
    posted.clear();
    secrets.unavailable = true;

    EXPECT_THROW(store.setApiKey(QStringLiteral("second")), KeychainError);
    EXPECT_EQ(store.apiKey(), QStringLiteral("first"));
    EXPECT_TRUE(notificationsPosted().isEmpty());

    // Clearing the key deletes the item and still announces the change.
    secrets.unavailable = false;
    store.setApiKey(QString());
    EXPECT_TRUE(secrets.items.isEmpty());
    EXPECT_EQ(notificationsPosted(), QStringList{SettingsStore::connectionChangedNotification});
}

TEST_F(SettingsStoreTest, SaveFolderIsCreatedAndFallsBackToTheDefault)
{
    const QString chosen = home.path() + QStringLiteral("/Pictures/Caps");
    store.setCaptureSaveLocation(chosen);
    EXPECT_EQ(store.captureSaveDirectoryURL().toLocalFile(), chosen);
    EXPECT_TRUE(QDir(chosen).exists());

    // A regular file in the way makes the folder impossible to create, even as root.
    QFile blocker(home.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    store.setCaptureSaveLocation(blocker.fileName() + QStringLiteral("/Caps"));
    const QString fallback = home.desktop() + QStringLiteral("/Orvelo Captures");
    EXPECT_EQ(store.captureSaveDirectoryURL().toLocalFile(), fallback);
    EXPECT_TRUE(QDir(fallback).exists());

    posted.clear();
    store.setCaptureSaveLocation(QString());
    EXPECT_EQ(notificationsPosted(), QStringList{SettingsStore::saveLocationChangedNotification});
    EXPECT_EQ(store.captureSaveLocation(), fallback);
}

TEST_F(SettingsStoreTest, LoginItemAndCrashReportingGoThroughTheirHooks)
{
    EXPECT_FALSE(store.launchAtLogin()); // nothing registered yet
    bool loginItem = false;
    QStringList crashCalls;
    store.setLoginItemHooks({[&] { return loginItem; }, [&] { loginItem = true; },
                             [&] { loginItem = false; }});
    store.setCrashReportingHooks({[&] { crashCalls.append(QStringLiteral("start")); },
                                  [&] { crashCalls.append(QStringLiteral("close")); }});

    store.setLaunchAtLogin(true);
    EXPECT_TRUE(store.launchAtLogin());
    loginItem = false; // the user removed it outside the application
    EXPECT_FALSE(store.launchAtLogin());

    store.setCrashReportsEnabled(false);
    EXPECT_FALSE(store.crashReportsEnabled());
    store.setCrashReportsEnabled(true);
    EXPECT_EQ(crashCalls, (QStringList{QStringLiteral("close"), QStringLiteral("start")}));
}

TEST(SettingsStoreWithSystemKeyring, SignInAndOutNeverLogsTheKey)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    const auto secrets = makeSystemSecretStore();
    KeychainStore keychain(*secrets);
    NotificationCenter center;
    const QString key = QStringLiteral("ok-%1-live-key").arg(QCoreApplication::applicationPid());

    LogCapture logs;
    {
        SettingsStore store(defaults, keychain, center);
        defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://erp.example"));
        store.setApiKey(key);
        store.setConnectedUserName(QStringLiteral("Ada"));
    }
    {
        // A new process reads the key from the keyring, then signs out.
        SettingsStore store(defaults, keychain, center);
        EXPECT_EQ(store.apiKey(), key);
        EXPECT_TRUE(store.isConfigured());
        store.logout();
        EXPECT_FALSE(store.isConfigured());
    }
    EXPECT_EQ(keychain.read(KeychainStore::apiKeyAccount).status,
              KeychainStore::ReadStatus::NotFound);
    EXPECT_FALSE(logs.lines().isEmpty()); // logging was on, so silence proves nothing leaked
    EXPECT_FALSE(logs.contains(key));
}
