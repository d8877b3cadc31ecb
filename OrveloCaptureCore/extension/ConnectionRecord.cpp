#include "extension/ConnectionRecord.h"

#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"

ConnectionRecord ConnectionRecord::read(const UserDefaults &defaults, const KeychainStore &keychain)
{
    ConnectionRecord record;
    const QString server = defaults.string(SettingsKeys::odooUrl).value_or(QString());
    const QString user = defaults.string(SettingsKeys::connectedUserName).value_or(QString());
    if (server.isEmpty() || user.isEmpty())
        return record;
    const KeychainStore::Read key = keychain.read(KeychainStore::apiKeyAccount);
    if (key.status != KeychainStore::ReadStatus::Found || key.value.isEmpty())
        return record;
    record.connected = true;
    record.serverUrl = server;
    record.db = defaults.string(SettingsKeys::odooDb).value_or(QString());
    record.apiKey = key.value;
    record.userName = user;
    return record;
}

QJsonObject ConnectionRecord::response() const
{
    QJsonObject answer{{QStringLiteral("type"), QStringLiteral("connection_response")},
                       {QStringLiteral("connected"), connected}};
    if (connected) {
        answer.insert(QStringLiteral("server_url"), serverUrl);
        answer.insert(QStringLiteral("db"), db);
        answer.insert(QStringLiteral("user_name"), userName);
    }
    return answer;
}
