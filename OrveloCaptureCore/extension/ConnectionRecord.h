#pragma once

#include <QJsonObject>
#include <QString>

class KeychainStore;
class UserDefaults;

// What the host knows of the desktop's sign-in, read from the settings file and the
// keyring item that every process of the application shares, so a sign-in or
// sign-out in the GUI applies to the host's next request without any message. A
// locked or unreachable keyring reads as not connected.
struct ConnectionRecord
{
    bool connected = false;
    QString serverUrl;
    QString db;
    QString apiKey;
    QString userName;

    // Read afresh on every call: nothing is cached.
    static ConnectionRecord read(const UserDefaults &defaults, const KeychainStore &keychain);

    // The "connection_response" for the extension: "connected", and only when
    // connected "server_url", "db" and "user_name". Never the key.
    QJsonObject response() const;
};
