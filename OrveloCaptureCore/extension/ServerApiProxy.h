#pragma once

#include "extension/ConnectionRecord.h"

#include <QJsonObject>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Performs the extension's "odoo_api_request" calls on the connected server with the
// desktop's sign-in, and builds their "odoo_api_response". The extension never sees
// the key; the key goes only to the configured server's own origin.
class ServerApiProxy
{
public:
    struct Dependencies
    {
        // The host's one network access manager (its in-memory cookie jar is shared
        // with the server bus; nothing reaches the disk).
        QNetworkAccessManager *network = nullptr;
        // Read at every request.
        std::function<ConnectionRecord()> connection;
        std::function<bool()> isPaired;
        // The server bounced the key to its sign-in page.
        std::function<void()> authRejected;
        std::chrono::milliseconds timeout{60'000};
    };

    explicit ServerApiProxy(Dependencies dependencies);

    // Always yields exactly one "odoo_api_response", never above the frame limit.
    // Takes the message by reference and copies it before the first suspension.
    QCoro::Task<QJsonObject> handle(const QJsonObject &message);

private:
    Dependencies m_deps;
};
