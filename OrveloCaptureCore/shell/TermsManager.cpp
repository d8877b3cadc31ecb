#include "shell/TermsManager.h"

#include "api/OdooAPIClient.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "shell/TermsContent.h"
#include "shell/TermsRecords.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QLoggingCategory>
#include <QPointer>

#include <qcoro/qcorotask.h>

Q_LOGGING_CATEGORY(lcTerms, "com.orvelo.capture.Terms")

TermsManager::TermsManager(UserDefaults &defaults, SettingsStore &settings,
                           NotificationCenter &notifications, ClientFactory makeClient,
                           QObject *parent)
    : QObject(parent), m_defaults(defaults), m_settings(settings), m_makeClient(std::move(makeClient))
{
    notifications.observe(SettingsStore::connectionChangedNotification, this,
                          [this](const QVariantMap &) {
                              // Posted from whichever thread changed the key; report from ours.
                              QMetaObject::invokeMethod(this, [this] { syncIfNeeded(); },
                                                        Qt::QueuedConnection);
                          });
}

int TermsManager::acceptedVersion() const
{
    return int(m_defaults.integer(SettingsKeys::termsAcceptedVersion));
}

void TermsManager::recordAcceptance()
{
    m_defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(TermsContent::version));
}

void TermsManager::syncIfNeeded()
{
    const int accepted = acceptedVersion();
    if (accepted <= 0)
        return;
    if (m_defaults.integer(SettingsKeys::termsSyncedVersion) >= accepted)
        return;
    if (!m_settings.isConfigured() || m_syncing)
        return;
    m_syncing = true;
    report(accepted);
}

void TermsManager::report(int version)
{
    auto task = [](QPointer<TermsManager> self, std::unique_ptr<OdooAPIClient> client,
                   int version) -> QCoro::Task<> {
        bool recorded = false;
        QString failure;
        try {
            const TermsAcceptResponse answer = co_await client->request<TermsAcceptResponse>(
                QStringLiteral("/api/v1/orvelo_capture/terms/accept"), QByteArrayLiteral("POST"),
                TermsAcceptRequest{version});
            recorded = answer.isRecorded();
            if (!recorded)
                failure = answer.error.value_or(QStringLiteral("the server did not confirm the consent"));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (recorded) {
            self->m_defaults.set(SettingsKeys::termsSyncedVersion, qlonglong(version));
            qCInfo(lcTerms, "T&C v%d acceptance synced to server", version);
        } else {
            qCInfo(lcTerms) << "T&C sync deferred:" << failure;
        }
        self->m_syncing = false;
        Q_EMIT self->reportFinished(recorded);
    };
    task(QPointer<TermsManager>(this), m_makeClient(), version);
}
