#include "platform/SecretStore.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/PrivateKeyring.h"
#include "support/ToolRun.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>

// These tests talk to the Secret Service of the private test session (scripts/test-session).
// Each test uses its own account names so that tests can run in parallel on one keyring.

namespace {

const QString kService = QStringLiteral("com.orvelo.Capture");
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kSecretsInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kUnavailableSecret = QStringLiteral("unavailable-Zq81-never-shown");


ToolRun secretTool(const QStringList &args, const QByteArray &input = {})
{
    return runTool(QStringLiteral("secret-tool"), args, input);
}

void secretToolStore(const QStringList &attributes, const QString &secret,
                     const QStringList &options = {})
{
    const ToolRun run = secretTool(
        QStringList{QStringLiteral("store"), QStringLiteral("--label=written by secret-tool")} +
            options + attributes,
        secret.toUtf8());
    ASSERT_EQ(run.exitCode, 0) << "secret-tool store " << attributes.join(u' ').toStdString();
}

// Items matching service and account as the Secret Service itself reports them (raw
// D-Bus, not through libsecret), locked or not.
QStringList itemPaths(const QString &service, const QString &account)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, kSecretsInterface, QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("service"), service},
                                            {QStringLiteral("account"), account}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    QStringList paths;
    for (const QVariant &list : reply.arguments()) {
        for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(list))
            paths.append(path.path());
    }
    return paths;
}

QString defaultCollectionPath(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, kSecretsInterface, QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusMessage reply = bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
}

QString statusName(SecretStore::Status status)
{
    switch (status) {
    case SecretStore::Status::Found:
        return QStringLiteral("Found");
    case SecretStore::Status::NotFound:
        return QStringLiteral("NotFound");
    case SecretStore::Status::Unavailable:
        return QStringLiteral("Unavailable");
    }
    return {};
}

template <typename Operation> QString outcome(Operation operation)
{
    try {
        operation();
        return QStringLiteral("ok");
    } catch (const SecretStoreError &error) {
        return QStringLiteral("SecretStoreError: ") + error.userFacingMessage();
    } catch (const std::exception &error) {
        return QStringLiteral("other exception: ") + QString::fromUtf8(error.what());
    }
}


} // namespace

// args: bus address, then "locked" to store an item and lock its keyring first.
ORVELO_TEST_CHILD(libsecretStoreCutOff)
{
    // Before anything opens the session bus, so libsecret connects here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", args.value(0).toUtf8());
    const QString account = QStringLiteral("platform-cut-off");
    LogCapture logs;
    const std::unique_ptr<SecretStore> store = makeSystemSecretStore();

    if (args.value(1) == u"locked") {
        reportToParent("prepare",
               outcome([&] { store->store(kService, account, {}, kUnavailableSecret); }));
        const QDBusConnection bus =
            QDBusConnection::connectToBus(args.value(0), QStringLiteral("lock"));
        QDBusMessage lock = QDBusMessage::createMethodCall(
            kSecretsName, kSecretsPath, kSecretsInterface, QStringLiteral("Lock"));
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(defaultCollectionPath(bus))});
        const QDBusMessage reply = bus.call(lock);
        reportToParent("lock", reply.type() == QDBusMessage::ReplyMessage ? QStringLiteral("ok")
                                                                  : reply.errorMessage());
    }

    const SecretStore::Lookup lookup = store->lookup(kService, account);
    reportToParent("lookup", statusName(lookup.status));
    reportToParent("message", lookup.errorMessage);
    reportToParent("store", outcome([&] { store->store(kService, account, {}, kUnavailableSecret); }));
    reportToParent("remove", outcome([&] { store->remove(kService, account); }));
    for (const QString &line : logs.lines())
        reportToParent("log", line);
    return 0;
}

TEST(LibsecretStore, SharesItemsWithSecretToolByServiceAndAccountAlone)
{
    const std::unique_ptr<SecretStore> store = makeSystemSecretStore();

    // Our write, read by another client. Non-ASCII checks the UTF-8 round trip.
    const QString ours = QStringLiteral("ours-Grüße-ключ-🔑");
    store->store(kService, QStringLiteral("platform-share-ours"), QStringLiteral("ours"), ours);
    const ToolRun lookup =
        secretTool({QStringLiteral("lookup"), QStringLiteral("service"), kService,
                    QStringLiteral("account"), QStringLiteral("platform-share-ours")});
    EXPECT_EQ(lookup.exitCode, 0);
    EXPECT_EQ(lookup.output.toStdString(), ours.toStdString());
    store->remove(kService, QStringLiteral("platform-share-ours"));

    // Another client's write (its items carry a different schema name), read by us.
    const QString theirs = QStringLiteral("theirs-8812");
    secretToolStore({QStringLiteral("service"), kService, QStringLiteral("account"),
                     QStringLiteral("platform-share-theirs")},
                    theirs);
    const SecretStore::Lookup found =
        store->lookup(kService, QStringLiteral("platform-share-theirs"));
    EXPECT_EQ(found.status, SecretStore::Status::Found);
    EXPECT_EQ(found.secret.toStdString(), theirs.toStdString());
    store->remove(kService, QStringLiteral("platform-share-theirs"));

    // Attributes are matched exactly: near misses are other items.
    struct NearMiss
    {
        const char *name;
        QString service;
        QString account;
    };
    const NearMiss nearMisses[] = {
        {"service differs in case", QStringLiteral("com.orvelo.capture"),
         QStringLiteral("platform-share-miss")},
        {"account differs in case", kService, QStringLiteral("Platform-Share-Miss")},
        {"account is a prefix", kService, QStringLiteral("platform-share-miss-longer")},
    };
    for (const NearMiss &row : nearMisses) {
        SCOPED_TRACE(row.name);
        secretToolStore(
            {QStringLiteral("service"), row.service, QStringLiteral("account"), row.account},
            QStringLiteral("near-miss"));
        const SecretStore::Lookup miss =
            store->lookup(kService, QStringLiteral("platform-share-miss"));
        EXPECT_EQ(miss.status, SecretStore::Status::NotFound);
        EXPECT_TRUE(miss.secret.isEmpty());
        store->remove(row.service, row.account);
    }
}

TEST(LibsecretStore, StoreLeavesOneItemInTheDefaultCollectionAndRemoveClearsAll)
{
    const QString account = QStringLiteral("platform-one-item");
    const std::unique_ptr<SecretStore> store = makeSystemSecretStore();
    store->remove(kService, account);
    const QString defaultCollection = defaultCollectionPath(QDBusConnection::sessionBus());
    ASSERT_FALSE(defaultCollection.isEmpty());

    // Copies written by other clients: one in the in-memory session collection, one in
    // the default collection with an extra attribute, so the service would not replace it.
    secretToolStore({QStringLiteral("service"), kService, QStringLiteral("account"), account},
                    QStringLiteral("old-session"), {QStringLiteral("--collection=session")});
    secretToolStore({QStringLiteral("service"), kService, QStringLiteral("account"), account,
                     QStringLiteral("extra"), QStringLiteral("1")},
                    QStringLiteral("old-default"));
    ASSERT_EQ(itemPaths(kService, account).size(), 2);

    store->store(kService, account, QStringLiteral("first label"), QStringLiteral("new-1"));
    const QStringList afterFirst = itemPaths(kService, account);
    ASSERT_EQ(afterFirst.size(), 1) << afterFirst.join(u' ').toStdString();
    EXPECT_TRUE(afterFirst.constFirst().startsWith(defaultCollection + u'/'))
        << afterFirst.constFirst().toStdString();

    store->store(kService, account, QStringLiteral("second label"), QStringLiteral("new-2"));
    EXPECT_EQ(itemPaths(kService, account).join(u' ').toStdString(),
              afterFirst.join(u' ').toStdString())
        << "replaced in place";
    const SecretStore::Lookup read = store->lookup(kService, account);
    EXPECT_EQ(read.status, SecretStore::Status::Found);
    EXPECT_EQ(read.secret.toStdString(), "new-2");
    const ToolRun listed =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                    kService, QStringLiteral("account"), account});
    EXPECT_TRUE(listed.output.contains("label = second label")) << listed.output.toStdString();

    // Remove clears every match, including copies it did not write.
    secretToolStore({QStringLiteral("service"), kService, QStringLiteral("account"), account},
                    QStringLiteral("again-session"), {QStringLiteral("--collection=session")});
    store->remove(kService, account);
    EXPECT_TRUE(itemPaths(kService, account).isEmpty());
    EXPECT_EQ(store->lookup(kService, account).status, SecretStore::Status::NotFound);
    EXPECT_NO_THROW(store->remove(kService, account)) << "nothing to remove is fine";
}

TEST(LibsecretStore, CutOffServiceIsUnavailableNotEmpty)
{
    struct Row
    {
        const char *name;
        bool privateLockedKeyring;
    };
    const Row rows[] = {
        {"session bus unreachable", false},
        {"default keyring locked", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PrivateKeyring keyring;
        QStringList args{QStringLiteral("unix:path=/nonexistent/orvelo-test-bus")};
        if (row.privateLockedKeyring) {
            const QString problem = keyring.start();
            ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
            args = QStringList{keyring.address(), QStringLiteral("locked")};
        }

        // A lookup that tried to unlock would wait on a prompt nobody answers.
        const ChildResult child = runChild(QStringLiteral("libsecretStoreCutOff"), args, 60000);
        const QString output = QString::fromUtf8(child.output);
        ASSERT_EQ(child.exitCode, 0) << output.toStdString();
        const QMap<QString, QString> fields = reportedFields(child.output);
        if (row.privateLockedKeyring) {
            ASSERT_EQ(fields.value(QStringLiteral("prepare")).toStdString(), "ok")
                << output.toStdString();
            ASSERT_EQ(fields.value(QStringLiteral("lock")).toStdString(), "ok")
                << output.toStdString();
        }
        EXPECT_EQ(fields.value(QStringLiteral("lookup")).toStdString(), "Unavailable")
            << output.toStdString();
        EXPECT_FALSE(fields.value(QStringLiteral("message")).isEmpty());
        EXPECT_TRUE(fields.value(QStringLiteral("store")).startsWith(u"SecretStoreError: "))
            << output.toStdString();
        EXPECT_TRUE(fields.value(QStringLiteral("remove")).startsWith(u"SecretStoreError: "))
            << output.toStdString();
        EXPECT_FALSE(output.contains(kUnavailableSecret)) << "a secret reached the output";
    }
}
