#include "app/TourActions.h"

#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "foundation/AtomicFile.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OffThread.h"
#include "foundation/OrveloError.h"
#include "foundation/PropertyList.h"
#include "foundation/RecordCodec.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tours/OrvTourDocument.h"
#include "tours/SopFileName.h"
#include "tours/TourLocalStore.h"
#include "tours/TourLocalStoreError.h"
#include "tours/TourServerMatch.h"
#include "tours/TourStore.h"
#include "toursync/TourSyncEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

Q_LOGGING_CATEGORY(lcTourActions, "com.orvelo.capture.AppDelegate.tours")

namespace {

const QString couldNotOpenTourTitle = QStringLiteral("Could not open tour");
const QString couldNotOpenSopTitle = QStringLiteral("Could not open SOP");
const QString couldNotImportTitle = QStringLiteral("Could not import tour");

// The alert's text for a tour file that failed: a file that does not decode is named
// as such rather than with the generic sentence.
QString fileFailureMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DecodingError &) {
        return QStringLiteral("The file is damaged or is not an SOP file.");
    } catch (const PropertyListError &) {
        return QStringLiteral("The file is damaged or is not an SOP file.");
    } catch (...) {
        return userFacingMessage(error);
    }
}

// Removes a reserved file that was never filled, so no empty file is left behind.
void dropEmptyPlaceholder(const QString &path)
{
    const QFileInfo file(path);
    if (file.isFile() && !file.isSymLink() && file.size() == 0)
        QFile::remove(path);
}

// Whether the SOP's server id names a record of the connected server; on another
// server the same number names an unrelated tour.
bool ofConnectedServer(const UserDefaults &defaults, const TourListEntry &entry)
{
    const TourServerMatch server(defaults.object(SettingsKeys::odooUrl).toString(),
                                 defaults.object(SettingsKeys::odooDb).toString());
    return entry.odooTourId && server.owns(entry.url, entry.odooTourServer);
}

// Whether opening failed because the tour's working folder belongs to the open composer.
bool folderInUse(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TourLocalStoreError &e) {
        return e.kind() == TourLocalStoreError::Kind::FolderInUse;
    } catch (...) {
        return false;
    }
}

// One file however its path is spelled.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

} // namespace

TourActions::TourActions(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.settings && m_deps.notifications && m_deps.store && m_deps.composer &&
             m_deps.alerts);
}

TourActions::~TourActions() = default;

QString TourActions::sopFileURL(const QString &name) const
{
    return SopFileName::reserve(TourStore::sopsDirectory(*m_deps.settings), name);
}

void TourActions::postToursChanged()
{
    m_deps.notifications->post(SettingsStore::toursChangedNotification);
}

void TourActions::presentComposer(std::shared_ptr<TourLocalStore> tour, const QString &path,
                                  ComposerModel::SavedCallback onSaved)
{
    if (!onSaved) {
        onSaved = [self = QPointer<TourActions>(this)](qint64 tourId, const QString &name) {
            if (!self || !self->m_deps.sendNativeMessage)
                return;
            self->m_deps.sendNativeMessage(
                {{QStringLiteral("type"), QStringLiteral("tour_saved_to_odoo")},
                 {QStringLiteral("tour_id"), tourId},
                 {QStringLiteral("tour_name"), name}});
        };
    }
    m_deps.composer->present(std::move(tour), QUrl::fromLocalFile(path), std::move(onSaved));
    if (m_deps.showSOPSection)
        m_deps.showSOPSection();
}

QCoro::Task<QString> TourActions::packTwice(std::shared_ptr<TourLocalStore> tour, QString path)
{
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            co_await tour->exportAsOrvTour(path);
            co_return QString();
        } catch (const std::exception &error) {
            failure = userFacingMessage(error);
            qCWarning(lcTourActions) << "Packing" << path << "failed:" << error.what();
        }
    }
    co_return failure;
}

QCoro::Task<> TourActions::packNewSop(std::shared_ptr<TourLocalStore> tour, QString path,
                                      std::function<void()> afterPack)
{
    QPointer<TourActions> self(this);
    const QString failure = co_await packTwice(tour, path);
    if (afterPack)
        afterPack();
    // The composer holds the tour and packs it again after the next edit.
    if (!failure.isEmpty() && self)
        m_deps.alerts->warn(couldNotSaveTitle, failure);
}

QCoro::Task<> TourActions::packAndPresent(std::shared_ptr<TourLocalStore> tour,
                                          ComposerModel::SavedCallback onSaved)
{
    QPointer<TourActions> self(this);
    const QString path = sopFileURL(tour->metadata().name);
    auto present = [self, tour, path, onSaved] {
        if (self)
            self->presentComposer(tour, path, onSaved);
    };
    co_await packNewSop(tour, path, present);
    if (self)
        postToursChanged();
}

QCoro::Task<> TourActions::newBlankSOP()
{
    QPointer<TourActions> self(this);
    std::shared_ptr<TourLocalStore> tour;
    try {
        tour = co_await TourLocalStore::createBlank();
    } catch (...) {
        qCWarning(lcTourActions).noquote() << QStringLiteral("A new SOP could not be made: %1")
                                                  .arg(describeError(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    ComposerModel *composer = m_deps.composer;
    QString path;
    try {
        path = sopFileURL(tour->metadata().name);
    } catch (...) {
        // The SOP exists in its working folder: it opens, and the composer's save may
        // still find a place for it.
        const std::exception_ptr failure = std::current_exception();
        qCWarning(lcTourActions).noquote()
            << QStringLiteral("No library file for a new SOP: %1").arg(describeError(failure));
        composer->present(tour, std::nullopt);
        postToursChanged();
        m_deps.alerts->warn(couldNotSaveTitle, userFacingMessage(failure));
        co_return;
    }
    auto present = [self, composer, tour, path] {
        if (self)
            composer->present(tour, QUrl::fromLocalFile(path));
    };
    co_await packNewSop(tour, path, present);
    if (self)
        postToursChanged();
}

QCoro::Task<> TourActions::openTourForEditing(qint64 odooTourId)
{
    QPointer<TourActions> self(this);
    std::unique_ptr<OdooAPIClient> api = m_deps.makeAPIClient();
    std::shared_ptr<TourLocalStore> tour;
    std::exception_ptr failure;
    try {
        const RecordedTourFetchResponse remote = co_await api->getRecordedTour(odooTourId);
        tour = co_await TourLocalStore::createFromServerTour(remote, *api);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        try {
            co_await packAndPresent(tour);
            co_return;
        } catch (...) {
            // No file could be reserved in the library folder.
            failure = std::current_exception();
        }
    }
    qCCritical(lcTourActions).noquote()
        << QStringLiteral("openTourForEditing failed: %1").arg(describeError(failure));
    if (self)
        m_deps.alerts->warn(couldNotOpenTourTitle, userFacingMessage(failure));
}

bool TourActions::presentIfShown(const QString &path)
{
    // The file the composer shows already: shown again, its working folder left alone.
    const std::shared_ptr<TourLocalStore> &shown = m_deps.composer->store();
    const std::optional<QUrl> &url = m_deps.composer->orvtourURL();
    if (!shown || !url || !sameFile(url->toLocalFile(), path))
        return false;
    presentComposer(shown, url->toLocalFile(), m_deps.composer->onSaved());
    return true;
}

QCoro::Task<> TourActions::settle(QString tourId)
{
    if (m_deps.settleTour && !tourId.isEmpty())
        co_await m_deps.settleTour(tourId);
}

QCoro::Task<std::shared_ptr<TourLocalStore>> TourActions::openSettled(QString path, QString tourId)
{
    QPointer<TourActions> self(this);
    co_await settle(tourId);
    if (!self)
        throw OrveloError(QStringLiteral("The application is closing."));
    co_return co_await TourLocalStore::openOrvTour(path);
}

QCoro::Task<> TourActions::openTourEntry(TourListEntry entry)
{
    QPointer<TourActions> self(this);
    if (presentIfShown(entry.filePath))
        co_return;
    std::shared_ptr<TourLocalStore> tour;
    std::exception_ptr failure;
    try {
        tour = co_await openSettled(entry.filePath, entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        presentComposer(tour, entry.filePath);
        co_return;
    }
    qCCritical(lcTourActions).noquote()
        << QStringLiteral("openTourEntry failed: %1").arg(describeError(failure));
    // A file that opens, only not now: the server copy would be one more SOP of that id.
    if (!folderInUse(failure) && ofConnectedServer(m_deps.settings->defaults(), entry)) {
        // The damaged file stays for the user to look at; the server copy becomes a
        // new file next to it.
        if (m_deps.showToast)
            m_deps.showToast(localCopyUnreadableToast);
        co_await openTourForEditing(*entry.odooTourId);
        co_return;
    }
    m_deps.alerts->warn(couldNotOpenSopTitle, fileFailureMessage(failure));
}

QCoro::Task<> TourActions::syncSelectedTours(QList<TourListEntry> entries)
{
    QPointer<TourActions> self(this);
    QStringList paths;
    for (const TourListEntry &entry : entries)
        paths.append(entry.filePath);
    // A composer closed during its own Sync may still be waiting for the server's
    // answer: its SOP is read once that answer is in the file, or it would be created
    // a second time.
    for (const TourListEntry &entry : entries) {
        co_await settle(entry.id);
        if (!self)
            co_return;
    }
    if (m_deps.syncSelected)
        co_await m_deps.syncSelected(paths);
    if (self)
        co_await m_deps.store->loadEntries();
}

QCoro::Task<int> TourActions::importToursFromOrvelo(QList<qint64> ids)
{
    QPointer<TourActions> self(this);
    std::unique_ptr<OdooAPIClient> api = m_deps.makeAPIClient();
    QSet<qint64> present;
    for (const TourListEntry &entry : m_deps.store->entries()) {
        if (ofConnectedServer(m_deps.settings->defaults(), entry))
            present.insert(*entry.odooTourId);
    }
    int imported = 0;
    for (const qint64 id : ids) {
        if (present.contains(id))
            continue;
        std::shared_ptr<TourLocalStore> tour;
        QString path;
        try {
            const RecordedTourFetchResponse remote = co_await api->getRecordedTour(id);
            tour = co_await TourLocalStore::createFromServerTour(remote, *api);
            if (!self)
                co_return imported;
            path = sopFileURL(remote.name);
        } catch (const std::exception &error) {
            qCDebug(lcTourActions) << "Skipping server tour" << id << error.what();
            continue;
        }
        const QString failure = co_await packTwice(tour, path);
        if (!failure.isEmpty()) {
            dropEmptyPlaceholder(path);
            continue;
        }
        ++imported;
    }
    if (imported > 0 && self) {
        co_await m_deps.store->loadEntries();
        if (self)
            postToursChanged();
    }
    co_return imported;
}

QCoro::Task<> TourActions::deleteSelectedTours(QList<TourListEntry> entries, TourDeleteScope scope)
{
    QPointer<TourActions> self(this);
    for (const TourListEntry &entry : entries) {
        if (!self)
            co_return;
        if (scope == TourDeleteScope::localOnly)
            m_deps.store->deleteLocalOnly(entry);
        else
            co_await m_deps.store->deleteEntry(entry);
    }
    if (self)
        co_await m_deps.store->loadEntries();
}

void TourActions::installDeleteHook()
{
    QPointer<TourActions> self(this);
    m_deps.store->setOnDelete([self](const TourListEntry &entry) -> QCoro::Task<> {
        if (self)
            co_await self->deleteServerCopy(entry);
    });
}

QCoro::Task<> TourActions::deleteServerCopy(TourListEntry entry)
{
    if (!entry.odooTourId)
        co_return;
    UserDefaults &defaults = m_deps.settings->defaults();
    const qint64 tourId = *entry.odooTourId;
    if (!ofConnectedServer(defaults, entry)) {
        // Its id names a record of another server; here it could name an unrelated one.
        qCInfo(lcTourActions) << "Deleted SOP" << entry.id
                              << "belongs to another server; its copy there stays";
        co_return;
    }
    const bool signedIn = m_deps.settings->hasSignedInUser();
    bool deleted = false;
    if (signedIn) {
        QPointer<TourActions> self(this);
        std::unique_ptr<OdooAPIClient> api = m_deps.makeAPIClient();
        try {
            deleted = co_await api->deleteRecordedTour(tourId);
        } catch (const std::exception &error) {
            qCInfo(lcTourActions) << "Server delete of tour" << tourId << "failed:" << error.what();
        }
        if (!self)
            co_return;
    }
    if (!deleted)
        TourSyncEngine::addTombstone(defaults, tourId);
}

QCoro::Task<> TourActions::importOrvTourFile(QString path)
{
    QPointer<TourActions> self(this);
    const QString library = QDir::cleanPath(TourStore::sopsDirectory(*m_deps.settings));
    QString target;
    std::exception_ptr failure;
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) == library) {
        if (presentIfShown(path))
            co_return;
        target = path;
    } else {
        const bool pending = m_deps.settings->sopHidePersonalData();
        auto copy = [source = path, library, pending] {
            QString name;
            try {
                name = OrvTourHeader::read(source).metadata.name;
            } catch (const std::exception &) {
                // Named after the file; the copy itself says why it cannot be read.
                name = QFileInfo(source).completeBaseName();
            }
            return SopFileName::writeToFree(
                library, name, [&source, pending](const QString &candidate) {
                    TourLocalStore::copyImportedOrvTour(source, candidate, pending);
                });
        };
        try {
            target = co_await runOffThread(copy);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    std::shared_ptr<TourLocalStore> tour;
    if (!failure) {
        try {
            // A file of the library may belong to a composer still finishing.
            QString tourId;
            // Named: a temporary argument of an awaited coroutine is not safe with GCC 12.
            const auto readId = [target] { return OrvTourHeader::read(target).metadata.id; };
            try {
                tourId = co_await runOffThread(readId);
            } catch (const std::exception &) {
                // Opening says why it cannot be read.
            }
            if (!self)
                co_return;
            tour = co_await openSettled(target, tourId);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (failure) {
        qCCritical(lcTourActions).noquote()
            << QStringLiteral("importOrvTourFile failed: %1").arg(describeError(failure));
        m_deps.alerts->warn(couldNotImportTitle, fileFailureMessage(failure));
        co_return;
    }
    presentComposer(tour, target);
    postToursChanged();
}
