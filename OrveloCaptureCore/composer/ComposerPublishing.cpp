#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "composer/ComposerSession.h"
#include "foundation/OrveloError.h"
#include "foundation/SerialExecutor.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tours/TourLocalStore.h"
#include "tours/TourServerMatch.h"
#include "toursync/SopFileSync.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcPublishing, "com.orvelo.capture.TourComposerView")

const QString publishedNotStoredText =
    QStringLiteral("The SOP was published to Orvelo, but it could not be saved on this computer. "
                   "Save it before you close it. %1");

// The server the application is connected to, as stored at sign-in.
struct ConnectedServer
{
    QString address;
    QString database;

    static ConnectedServer of(const SettingsStore *settings)
    {
        if (!settings)
            return {};
        const UserDefaults &defaults = settings->defaults();
        return {defaults.object(SettingsKeys::odooUrl).toString(),
                defaults.object(SettingsKeys::odooDb).toString()};
    }

    QString normalizedAddress() const { return OdooAPIClient::normalizeServerURL(address); }
};

// A parsed address with a host, or nothing.
std::optional<QUrl> withHost(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool belongsTo(const TourLocalMetadata &tour, const ConnectedServer &server)
{
    // Without a server address there is nothing another server could be.
    if (!withHost(server.normalizedAddress()))
        return true;
    return TourServerMatch(server.address, server.database).owns(tour);
}

bool isWaitingUpload(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SopFileSyncError &e) {
        return e.kind() == SopFileSyncError::Kind::waiting;
    } catch (...) {
        return false;
    }
}

} // namespace

bool ComposerSession::belongsToConnectedServer() const
{
    return belongsTo(metadata(), ConnectedServer::of(m_deps.settings));
}

QString ComposerSession::rehomedURL(const QString &url, const QString &server)
{
    std::optional<QUrl> moved = withHost(url);
    const std::optional<QUrl> home = withHost(server);
    if (!moved || !home)
        return url;
    moved->setScheme(home->scheme());
    moved->setHost(home->host());
    moved->setPort(home->port());
    const QString text = moved->toString();
    return text.isEmpty() ? url : text;
}

QCoro::Task<> ComposerSession::saveToOdoo()
{
    QPointer<ComposerSession> self(this);
    // Up to the answer the publication needs nothing of the session itself: closing the
    // composer meanwhile still publishes, and the answer is stored below.
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<SerialExecutor> writes = m_writes;
    const ConnectedServer server = ConnectedServer::of(m_deps.settings);
    const std::optional<QString> orvtourPath =
        m_orvtourURL ? std::optional<QString>(m_orvtourURL->toLocalFile()) : std::nullopt;
    std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient = m_deps.makeAPIClient;
    SopFileSync *front = m_deps.fileSync;

    // The request is built from the files: the latest drawing of every screenshot goes
    // to disk first.
    co_await startSaving();

    const bool connected = belongsTo(shared->working, server);
    try {
        co_await writeMetadataOf(shared, store, writes);
    } catch (...) {
        qCCritical(lcPublishing).noquote() << QStringLiteral("Failed to save metadata: %1")
                                                  .arg(describeError(std::current_exception()));
    }

    // A server id names a record of its own server only: a SOP from another server is
    // created anew here.
    const std::optional<qint64> existingId = connected ? shared->working.odooTourId : std::nullopt;
    const bool forCreate = !existingId.has_value();
    // What the server is about to receive, to tell an edit made meanwhile.
    const TourLocalMetadata sent = shared->working;
    const QString tourId = sent.id;
    const QString home = server.normalizedAddress();

    std::unique_ptr<OdooAPIClient> api;
    RecordedTourCreateResponse answer;
    std::exception_ptr failure;
    try {
        RecordedTourCreateRequest request = co_await store->buildCreateRequest(forCreate);
        if (!connected) {
            // Category and tag ids of the SOP's own server name nothing here, and its
            // page is this server's from now on.
            request.categoryId.reset();
            request.tagIds.clear();
            request.url = rehomedURL(request.url, home);
        }
        if (!makeAPIClient)
            throw OrveloError(QStringLiteral("Not connected to a server."));
        api = makeAPIClient();
        OdooAPIClient &client = *api;
        SopFileSync::SaveCall call = [&client, existingId](RecordedTourCreateRequest body) {
            return existingId ? client.updateRecordedTour(*existingId, body)
                              : client.createRecordedTour(body);
        };
        answer = co_await SopFileSync::saveThrough(front, tourId, request, call);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        qCCritical(lcPublishing).noquote()
            << QStringLiteral("Save failed: %1").arg(describeError(failure));
        if (!self)
            co_return;
        if (isWaitingUpload(failure)) {
            // The screenshots stay queued; the SOP shows it still has to be synced.
            working().needsSync = true;
            Q_EMIT metadataChanged();
            try {
                co_await writeMetadata();
            } catch (...) {
            }
            try {
                if (self)
                    co_await repackNow();
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        setSaving(false);
        failSave(userFacingMessage(failure));
        co_return;
    }

    qCInfo(lcPublishing).noquote()
        << QStringLiteral("Tour saved: id=%1, steps=%2, new=%3")
               .arg(answer.tourId)
               .arg(answer.stepCount)
               .arg(forCreate ? QStringLiteral("true") : QStringLiteral("false"));

    const QString identity = TourServerMatch(server.address, server.database).identity();
    auto applyAnswer = [answer, connected, identity, home](TourLocalMetadata &tour) {
        tour.odooTourId = answer.tourId;
        tour.needsSync = false;
        if (answer.writeDate)
            tour.serverWriteDate = answer.writeDate;
        tour.odooTourServer = identity;
        if (!connected) {
            tour.url = rehomedURL(tour.url, home);
            tour.categoryId.reset();
            tour.tagIds.clear();
        }
    };

    if (!self) {
        // The composer closed while the server answered. The new id must still reach
        // the SOP's files, or the next publication would create the tour a second time.
        // It goes into the shared working copy first: a flush still running writes the
        // record from that copy after this, and must not write it back without the id.
        const bool editedMeanwhile = !(shared->working == sent);
        applyAnswer(shared->working);
        if (editedMeanwhile)
            shared->working.needsSync = true;
        try {
            co_await writeMetadataOf(shared, store, writes);
            if (orvtourPath) {
                auto job = [store, orvtourPath]() -> QCoro::Task<> {
                    co_await store->exportAsOrvTour(*orvtourPath);
                };
                co_await writes->run(std::move(job));
            }
        } catch (...) {
            qCCritical(lcPublishing).noquote()
                << QStringLiteral("Published tour %1 but could not store its id: %2")
                       .arg(answer.tourId)
                       .arg(describeError(std::current_exception()));
        }
        co_return;
    }

    if (m_onSaved)
        m_onSaved(answer.tourId, metadata().name);
    if (!self)
        co_return;
    // An edit made while the request was out is not on the server: the SOP stays
    // marked as not synced and changed.
    const bool editedMeanwhile = !(metadata() == sent);
    applyAnswer(working());
    if (editedMeanwhile)
        working().needsSync = true;
    Q_EMIT metadataChanged();
    setSaving(false);

    // Without the id on disk the next publication would create the tour again, so a
    // failed write is tried once more before the user hears of it.
    std::exception_ptr writeFailure;
    for (int attempt = 0; attempt < 2 && self; ++attempt) {
        writeFailure = nullptr;
        try {
            co_await writeMetadata();
            if (self)
                co_await repackNow();
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (!writeFailure)
            break;
    }
    if (writeFailure) {
        qCCritical(lcPublishing).noquote()
            << QStringLiteral("Published tour %1 but could not store its id: %2")
                   .arg(answer.tourId)
                   .arg(describeError(writeFailure));
    }
    if (!self)
        co_return;
    postToursChanged();
    if (writeFailure) {
        m_hasUnsavedChanges = true;
        failSave(publishedNotStoredText.arg(userFacingMessage(writeFailure)));
        co_return;
    }
    if (!editedMeanwhile)
        m_hasUnsavedChanges = false;
    Q_EMIT stateChanged();
    co_await showConfirmation(metadata().name, false);
}
