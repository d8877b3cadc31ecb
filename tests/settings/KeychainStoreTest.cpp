#include "settings/KeychainStore.h"

#include "platform/SecretStore.h"
#include "support/ChildProcess.h"
#include "support/ToolRun.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace {

// Stands in for the Secret Service where a test needs a given answer or failure.
class ScriptedSecretStore final : public SecretStore
{
public:
    Lookup answer;
    std::optional<QString> failure; // thrown as SecretStoreError by store and remove

    struct Call
    {
        QString operation, service, account, label, secret;
    };
    QList<Call> calls;

    Lookup lookup(const QString &service, const QString &account) override
    {
        calls.append({QStringLiteral("lookup"), service, account, {}, {}});
        return answer;
    }
    void store(const QString &service, const QString &account, const QString &label,
               const QString &secret) override
    {
        calls.append({QStringLiteral("store"), service, account, label, secret});
        if (failure)
            throw SecretStoreError(*failure);
    }
    void remove(const QString &service, const QString &account) override
    {
        calls.append({QStringLiteral("remove"), service, account, {}, {}});
        if (failure)
            throw SecretStoreError(*failure);
    }
};

std::string readStatusName(KeychainStore::ReadStatus status)
{
    switch (status) {
    case KeychainStore::ReadStatus::Found:
        return "Found";
    case KeychainStore::ReadStatus::NotFound:
        return "NotFound";
    case KeychainStore::ReadStatus::Unavailable:
        return "Unavailable";
    }
    return {};
}

QStringList linesContaining(const LogCapture &logs, const QString &text)
{
    return logs.lines().filter(text);
}


ToolRun secretTool(const QStringList &args)
{
    return runTool(QStringLiteral("secret-tool"), args);
}

struct ListedItem
{
    std::string label;
    std::string secret;
};

// Every item secret-tool finds for our service and `account`, locked ones included.
std::vector<ListedItem> listedItems(const QString &account)
{
    const ToolRun run =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                    KeychainStore::service, QStringLiteral("account"), account});
    std::vector<ListedItem> items;
    for (const QByteArray &line : run.output.split('\n')) {
        if (line.startsWith('['))
            items.emplace_back();
        else if (!items.empty() && line.startsWith("label = "))
            items.back().label = line.mid(8).toStdString();
        else if (!items.empty() && line.startsWith("secret = "))
            items.back().secret = line.mid(9).toStdString();
    }
    return items;
}

// Files under the session's home and XDG folders whose bytes contain `needle`.
QStringList filesContaining(const QByteArray &needle)
{
    QStringList hits;
    for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString root = qEnvironmentVariable(variable);
        if (root.isEmpty())
            continue;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
                hits.append(file.fileName());
        }
    }
    hits.removeDuplicates();
    return hits;
}


const QString kCutOffSecret = QStringLiteral("cut-off-Hv92-api-key");

} // namespace

ORVELO_TEST_CHILD(keychainWithoutSecretService)
{
    // Before anything opens the session bus, so libsecret finds nobody there.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvelo-test-bus");
    LogCapture logs;
    const std::unique_ptr<SecretStore> backend = makeSystemSecretStore();
    KeychainStore keychain(*backend);

    reportToParent("read", QString::fromStdString(
                       readStatusName(keychain.read(KeychainStore::apiKeyAccount).status)));
    reportToParent("get", keychain.get(KeychainStore::apiKeyAccount) ? QStringLiteral("value")
                                                             : QStringLiteral("none"));
    try {
        keychain.set(kCutOffSecret, KeychainStore::apiKeyAccount);
        reportToParent("set", QStringLiteral("ok"));
    } catch (const KeychainError &error) {
        reportToParent("set", QStringLiteral("KeychainError: ") + error.userFacingMessage());
    } catch (const std::exception &error) {
        reportToParent("set", QStringLiteral("other exception: ") + QString::fromUtf8(error.what()));
    }
    try {
        keychain.remove(KeychainStore::apiKeyAccount);
        reportToParent("remove", QStringLiteral("ok"));
    } catch (...) {
        reportToParent("remove", QStringLiteral("threw"));
    }
    for (const QString &line : logs.lines())
        reportToParent("log", line);
    return 0;
}

TEST(KeychainStore, ReadTellsMissingFromUnreadable)
{
    struct Row
    {
        const char *name;
        SecretStore::Lookup answer;
        KeychainStore::ReadStatus status;
        std::optional<QString> got;
        bool logsFailure;
    };
    const QString secret = QStringLiteral("fake-secret-7c1d");
    const Row rows[] = {
        {"found",
         {SecretStore::Status::Found, secret, {}},
         KeychainStore::ReadStatus::Found,
         secret,
         false},
        {"found empty",
         {SecretStore::Status::Found, QString(), {}},
         KeychainStore::ReadStatus::Found,
         QString(),
         false},
        {"missing",
         {SecretStore::Status::NotFound, {}, {}},
         KeychainStore::ReadStatus::NotFound,
         std::nullopt,
         false},
        {"unavailable",
         {SecretStore::Status::Unavailable, {}, QStringLiteral("bus is gone")},
         KeychainStore::ReadStatus::Unavailable,
         std::nullopt,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSecretStore backend;
        backend.answer = row.answer;
        KeychainStore keychain(backend);
        LogCapture logs;

        const KeychainStore::Read read = keychain.read(QStringLiteral("some-account"));
        EXPECT_EQ(readStatusName(read.status), readStatusName(row.status));
        EXPECT_EQ(read.value.toStdString(), row.answer.secret.toStdString());
        const std::optional<QString> got = keychain.get(QStringLiteral("some-account"));
        ASSERT_EQ(got.has_value(), row.got.has_value());
        if (got) {
            EXPECT_EQ(got->toStdString(), row.got->toStdString());
        }

        ASSERT_FALSE(backend.calls.isEmpty());
        EXPECT_EQ(backend.calls.constFirst().service.toStdString(), "com.orvelo.Capture");
        EXPECT_EQ(backend.calls.constFirst().account.toStdString(), "some-account");
        const QStringList failures = linesContaining(logs, QStringLiteral("Keychain read failed"));
        if (row.logsFailure) {
            ASSERT_FALSE(failures.isEmpty());
            EXPECT_EQ(failures.constFirst().toStdString(),
                      "com.orvelo.capture.Keychain: Keychain read failed: bus is gone");
        } else {
            EXPECT_TRUE(failures.isEmpty());
        }
        EXPECT_TRUE(linesContaining(logs, secret).isEmpty());
    }
}

TEST(KeychainStore, BackendFailuresAreLoggedWithoutTheValue)
{
    const QString secret = QStringLiteral("fake-secret-set-91aa");
    ScriptedSecretStore backend;
    KeychainStore keychain(backend);
    LogCapture logs;

    keychain.set(secret, KeychainStore::apiKeyAccount);
    ASSERT_EQ(backend.calls.size(), 1);
    EXPECT_EQ(backend.calls[0].service.toStdString(), "com.orvelo.Capture");
    EXPECT_EQ(backend.calls[0].account.toStdString(), "odoo_api_key");
    EXPECT_EQ(backend.calls[0].label.toStdString(), "Orvelo Desktop (odoo_api_key)");
    EXPECT_EQ(backend.calls[0].secret.toStdString(), secret.toStdString());

    backend.failure = QStringLiteral("The default keyring is locked.");
    try {
        keychain.set(secret, KeychainStore::apiKeyAccount);
        ADD_FAILURE() << "set() returned although the backend failed";
    } catch (const KeychainError &error) {
        EXPECT_EQ(error.userFacingMessage().toStdString(),
                  "The system keyring is unavailable or locked, so the API key could not be "
                  "saved.");
    }
    EXPECT_NO_THROW(keychain.remove(KeychainStore::apiKeyAccount));

    EXPECT_TRUE(
        logs.contains(QStringLiteral("Keychain update failed: The default keyring is locked.")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Keychain delete failed: The default keyring is locked.")));
    EXPECT_TRUE(linesContaining(logs, secret).isEmpty()) << logs.lines().join(u'\n').toStdString();
}

TEST(KeychainStore, RoundTripThroughSecretService)
{
    const QString account = QStringLiteral("account-round-trip");
    const QString first = QStringLiteral("round-trip-first-4e7a");
    const QString second = QStringLiteral("round-trip-second-b03c");
    const std::unique_ptr<SecretStore> backend = makeSystemSecretStore();
    KeychainStore keychain(*backend);
    keychain.remove(account);
    LogCapture logs;

    EXPECT_EQ(readStatusName(keychain.read(account).status), "NotFound");
    EXPECT_FALSE(keychain.get(account));

    keychain.set(first, account);
    EXPECT_EQ(keychain.get(account).value_or(QString()).toStdString(), first.toStdString());

    keychain.set(second, account);
    EXPECT_EQ(keychain.get(account).value_or(QString()).toStdString(), second.toStdString());
    const std::vector<ListedItem> items = listedItems(account);
    ASSERT_EQ(items.size(), 1u) << "writing twice must not leave a second item";
    EXPECT_EQ(items[0].secret, second.toStdString());
    EXPECT_EQ(items[0].label, "Orvelo Desktop (account-round-trip)");

    // An empty value is stored, not confused with no value.
    keychain.set(QString(), account);
    const KeychainStore::Read empty = keychain.read(account);
    EXPECT_EQ(readStatusName(empty.status), "Found");
    EXPECT_TRUE(empty.value.isEmpty());

    keychain.remove(account);
    EXPECT_EQ(readStatusName(keychain.read(account).status), "NotFound");
    EXPECT_TRUE(listedItems(account).empty());
    keychain.remove(account);

    for (const QString &value : {first, second})
        EXPECT_TRUE(linesContaining(logs, value).isEmpty()) << "a value was logged";
}

// The only test that touches the real API key account, so parallel tests do not race on it.
TEST(KeychainStore, ApiKeyIsReadableBySecretToolAndNeverOnDiskInClear)
{
    const QString apiKey = QStringLiteral("orvelo-api-key-Xq7Vb2Lm9Tz4");
    const std::unique_ptr<SecretStore> backend = makeSystemSecretStore();
    KeychainStore keychain(*backend);
    LogCapture logs;

    keychain.set(apiKey, KeychainStore::apiKeyAccount);
    const ToolRun lookup = secretTool({QStringLiteral("lookup"), QStringLiteral("service"),
                                       QStringLiteral("com.orvelo.Capture"),
                                       QStringLiteral("account"), QStringLiteral("odoo_api_key")});
    EXPECT_EQ(lookup.exitCode, 0);
    EXPECT_EQ(lookup.output.toStdString(), apiKey.toStdString());

    const QStringList leaks = filesContaining(apiKey.toUtf8());
    EXPECT_TRUE(leaks.isEmpty()) << "key in clear in: " << leaks.join(u", ").toStdString();

    keychain.remove(KeychainStore::apiKeyAccount);
    EXPECT_FALSE(keychain.get(KeychainStore::apiKeyAccount));
    EXPECT_TRUE(linesContaining(logs, apiKey).isEmpty()) << "the key was logged";
}

TEST(KeychainStore, UnreachableKeyringFailsLoudlyWithoutLeakingTheValue)
{
    const ChildResult child = runChild(QStringLiteral("keychainWithoutSecretService"));
    const std::string output = child.output.toStdString();
    ASSERT_EQ(child.exitCode, 0) << output;
    const QMap<QString, QString> fields = reportedFields(child.output);

    EXPECT_EQ(fields.value(QStringLiteral("read")).toStdString(), "Unavailable") << output;
    EXPECT_EQ(fields.value(QStringLiteral("get")).toStdString(), "none") << output;
    EXPECT_EQ(fields.value(QStringLiteral("set")).toStdString(),
              "KeychainError: The system keyring is unavailable or locked, so the API key "
              "could not be saved.")
        << output;
    EXPECT_EQ(fields.value(QStringLiteral("remove")).toStdString(), "ok") << output;
    for (const char *logged : {"log=com.orvelo.capture.Keychain: Keychain read failed: ",
                               "log=com.orvelo.capture.Keychain: Keychain update failed: ",
                               "log=com.orvelo.capture.Keychain: Keychain delete failed: "})
        EXPECT_TRUE(child.output.contains(logged)) << logged << "\n" << output;
    EXPECT_FALSE(child.output.contains(kCutOffSecret.toUtf8())) << "the value reached the output";
}
