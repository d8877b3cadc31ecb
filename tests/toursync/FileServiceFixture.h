#pragma once

#include "api/FileSyncRecords.h"
#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/SyncFileService.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <memory>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace toursynctest {

// Bytes that do not compress and are the same in every run.
inline QByteArray noiseBytes(qsizetype size, quint32 seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

inline QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A REST client signed in to a loopback file service that keeps its uploads in a
// folder of the test's own, so the service can be restarted on it.
class FileServiceTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooDb, QStringLiteral("prod"));
        settings.setApiKey(QStringLiteral("k3y-f1le-serv1ce"));
        startService();
    }

    // A new service process on the same folder (and a new port).
    void startService()
    {
        service.reset();
        service = std::make_unique<SyncFileService>(serviceFolder.path());
        defaults.set(SettingsKeys::odooUrl, service->url().toString());
    }

    // The chunk requests the service saw, in order.
    QList<SyncFileService::Request> chunkRequests() const
    {
        QList<SyncFileService::Request> chunks;
        for (const SyncFileService::Request &request : service->log()) {
            if (request.method == "PUT")
                chunks.append(request);
        }
        return chunks;
    }

    QTemporaryDir serviceFolder;
    std::unique_ptr<SyncFileService> service;
    OdooAPIClient client{settings, center};
};

} // namespace toursynctest
