#include "toursync/TourSyncEngine.h"

#include "api/OdooAPIClient.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OrveloError.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tours/OrvTourDocument.h"
#include "tours/SopPersonalDataRedactor.h"
#include "tours/SopShareRefusedError.h"
#include "tours/TourLocalStore.h"
#include "tours/TourServerMatch.h"
#include "toursync/SopFileSync.h"
#include "toursync/TourSyncLog.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QVariantList>

Q_LOGGING_CATEGORY(lcTourSync, "com.orvelo.capture.TourSync")

namespace {

bool signedIn(SettingsStore &settings)
{
    return settings.hasSignedInUser();
}

} // namespace

struct TourSyncEngine::Run
{
    std::unique_ptr<OdooAPIClient> api;
    TourServerMatch server;
};

TourSyncEngine::TourSyncEngine(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
}

TourSyncEngine::~TourSyncEngine() = default;

QCoro::Task<int> TourSyncEngine::syncSelected(QStringList paths)
{
    // A second run would find the first one's new SOPs still without a server id and
    // create them twice.
    auto job = [this, paths]() -> QCoro::Task<int> { co_return co_await runNow(paths); };
    co_return co_await m_runs.run(job);
}

QCoro::Task<int> TourSyncEngine::runNow(QStringList paths)
{
    if (!signedIn(*m_deps.settings))
        co_return 0;
    const UserDefaults &defaults = m_deps.settings->defaults();
    Run run{m_deps.makeAPIClient(),
            TourServerMatch(defaults.object(SettingsKeys::odooUrl).toString(),
                            defaults.object(SettingsKeys::odooDb).toString())};
    const std::optional<QString> openTour = m_deps.openTourID ? m_deps.openTourID() : std::nullopt;

    int pushed = 0;
    for (const QString &path : paths) {
        OrvTourHeader header;
        try {
            header = OrvTourHeader::read(path);
        } catch (const std::exception &) {
            continue;
        }
        const TourLocalMetadata &tour = header.metadata;
        if (openTour && *openTour == tour.id)
            continue;
        // A server id names a record of one server only.
        if (!run.server.owns(tour))
            continue;
        if (!tour.odooTourId && tour.steps.isEmpty())
            continue;
        if (co_await push(path, tour.odooTourId, run))
            ++pushed;
    }
    if (pushed > 0)
        m_deps.notifications->post(SettingsStore::toursChangedNotification);
    co_return pushed;
}

QCoro::Task<bool> TourSyncEngine::push(QString path, std::optional<qint64> existingId, Run &run)
{
    // Unpacked into a folder of its own that goes with the push: the tour's working
    // folder may be the one another file of the same tour id or a composer uses, and a
    // copy left there would outlive every change made to the file afterwards.
    const QString root = TourLocalStore::toursRoot();
    QDir().mkpath(root);
    QTemporaryDir folder(root + QStringLiteral("/sync-XXXXXX"));
    if (!folder.isValid()) {
        qCWarning(lcTourSync).noquote() << QStringLiteral("Sync: no temporary folder for %1: %2")
                                               .arg(path, folder.errorString());
        co_return false;
    }
    std::shared_ptr<TourLocalStore> store;
    try {
        store = co_await TourLocalStore::openOrvTour(path, m_deps.clock, folder.path());
    } catch (const std::exception &) {
        co_return false;
    }

    if (m_deps.redactor) {
        const SopPersonalDataRedactor::Outcome checked = co_await m_deps.redactor->check(store);
        if (checked.changed) {
            try {
                co_await store->exportAsOrvTour(path);
            } catch (const std::exception &) {
                // The next sync checks and packs again.
            }
        }
    }

    RecordedTourCreateRequest request;
    try {
        request = co_await store->buildCreateRequest(!existingId.has_value());
    } catch (const SopShareRefusedError &refusal) {
        if (refusal.kind() == SopShareRefusedError::Kind::PersonalDataCheckPending)
            qCInfo(lcTourSync).noquote() << pendingCheckLog;
        co_return false;
    } catch (const std::exception &) {
        co_return false;
    }
    const QString tourId = store->metadata().id;

    OdooAPIClient &api = *run.api;
    SopFileSync *front = m_deps.files;
    // Decided in the front's turn, not before it: a save of the same SOP ahead of this
    // one (the composer's) may have created the tour while this one waited.
    auto updating = std::make_shared<std::optional<qint64>>(existingId);
    SopFileSync::SaveCall call = [&api, &run, front, tourId, path,
                                  updating](RecordedTourCreateRequest body) {
        if (!*updating && front)
            *updating = front->knownServerId(tourId);
        if (!*updating) {
            try {
                const OrvTourHeader now = OrvTourHeader::read(path);
                if (now.metadata.id == tourId && run.server.owns(now.metadata))
                    *updating = now.metadata.odooTourId;
            } catch (const std::exception &) {
            }
        }
        return *updating ? api.updateRecordedTour(**updating, body) : api.createRecordedTour(body);
    };

    std::optional<RecordedTourCreateResponse> response;
    try {
        response = co_await SopFileSync::saveThrough(front, tourId, request, call);
    } catch (const std::exception &) {
        co_return false;
    }
    const bool creating = !updating->has_value();

    const RecordedTourCreateResponse answer = *response;
    const QString serverIdentity = run.server.identity();
    const QDateTime now = m_deps.clock->now();
    auto writeBack = [answer, serverIdentity, now](TourLocalMetadata &metadata) {
        // Also when a save ahead of this one created the tour: the file learns its id.
        if (!metadata.odooTourId)
            metadata.odooTourId = answer.tourId;
        metadata.serverWriteDate = answer.writeDate;
        metadata.needsSync = false;
        metadata.lastModifiedAt = now;
        metadata.odooTourServer = serverIdentity;
    };
    try {
        co_await store->updateMetadata(writeBack);
    } catch (const std::exception &) {
        // The packed file below carries the record all the same.
    }

    QString packError;
    for (int attempt = 0; attempt < (creating ? 2 : 1); ++attempt) {
        try {
            co_await store->exportAsOrvTour(path);
            packError.clear();
            break;
        } catch (const std::exception &) {
            packError = describeError(std::current_exception());
        }
    }
    if (creating) {
        if (!packError.isEmpty()) {
            // The server has the tour but the file does not know it: counting it as
            // synced would let the next sync create it a second time.
            qCWarning(lcTourSync).noquote()
                << QStringLiteral(
                       "Sync: created tour %1 for the SOP \"%2\" but could not store its id: %3")
                       .arg(answer.tourId)
                       .arg(store->metadata().name, packError);
            co_return false;
        }
        qCInfo(lcTourSync).noquote()
            << QStringLiteral("Sync: pushed new tour %1").arg(answer.tourId);
    } else {
        qCInfo(lcTourSync).noquote()
            << QStringLiteral("Sync: pushed update to tour %1").arg(**updating);
    }
    co_return true;
}

void TourSyncEngine::addTombstone(UserDefaults &defaults, qint64 tourId)
{
    QVariantList ids = defaults.object(SettingsKeys::tourSyncTombstones).toList();
    for (const QVariant &id : ids) {
        if (id.toLongLong() == tourId)
            return;
    }
    ids.append(tourId);
    defaults.set(SettingsKeys::tourSyncTombstones, ids);
}
