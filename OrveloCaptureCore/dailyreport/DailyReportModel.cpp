#include "dailyreport/DailyReportModel.h"

#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "dailyreport/DcrSyncEngine.h"
#include "foundation/Clock.h"
#include "foundation/CountedNoun.h"
#include "foundation/OrveloError.h"
#include "foundation/RunDetached.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <qcoro/qcorosignal.h>

namespace {
Q_LOGGING_CATEGORY(lcDailyReport, "com.orvelo.capture.DailyReportView")

// Lets a model operation run on its own; the model guards its own lifetime after each
// wait, and nothing here is touched when it ends.
void launch(QCoro::Task<> task)
{
    runDetached(std::move(task), lcDailyReport(), "A daily report task");
}

QString submitPath()
{
    return QStringLiteral("/api/v1/orvelo_capture/daily_report/submit");
}

QByteArray postMethod()
{
    return QByteArrayLiteral("POST");
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Where the copies of one day's photos live; every site of the day shares it.
QString photoRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/OrveloCapture/dcr");
}

// A report's day names a folder: anything but a plain date (a server could send one)
// must not lead the copy elsewhere.
bool isPlainDay(const QString &day)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return plain.match(day).hasMatch();
}

QString anotherServer()
{
    return QStringLiteral(
        "This report belongs to another server. Sign in to that server to submit it.");
}

// A pass that runs already read what it sends: what was just made pending goes in the
// pass after it.
QCoro::Task<> syncAfterRunningPass(QPointer<DcrSyncEngine> engine)
{
    if (engine && engine->isSyncing())
        co_await qCoro(engine.data(), &DcrSyncEngine::isSyncingChanged);
    if (engine)
        co_await engine->sync();
}

QCoro::Task<> nothingToDo()
{
    co_return;
}

} // namespace

DailyReportModel::DailyReportModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // A pass files reports, lines and photos: what is shown follows when it ends.
    if (m_deps.engine) {
        connect(m_deps.engine, &DcrSyncEngine::isSyncingChanged, this, [this](bool syncing) {
            if (!syncing)
                refreshShown();
        });
    }
}

DailyReportModel::~DailyReportModel()
{
    *m_alive = false;
}

DailyReportModel::Page DailyReportModel::page() const
{
    if (m_isLoading)
        return Page::loading;
    if (m_sites.isEmpty())
        return Page::noSites;
    if (m_choosingSite || !m_selectedSiteId)
        return Page::siteChoice;
    return Page::report;
}

QString DailyReportModel::selectedSiteName() const
{
    if (!m_selectedSiteId)
        return {};
    for (const RefSite &site : m_sites) {
        if (site.id == *m_selectedSiteId)
            return siteTitle(site.name);
    }
    return {};
}

QString DailyReportModel::siteTitle(const QString &name)
{
    // The server sends an empty name as false; a blank button would say nothing.
    return name.trimmed().isEmpty() ? QStringLiteral("Unnamed site") : name;
}

QString DailyReportModel::siteKey(const QString &serverKey)
{
    return QStringLiteral("dcr_selected_site_") + serverKey;
}

QString DailyReportModel::dayKey(const QDateTime &now)
{
    return QLocale::c().toString(now.toLocalTime().date(), QStringLiteral("yyyy-MM-dd"));
}

QString DailyReportModel::dayKey() const
{
    return dayKey(m_deps.clock ? m_deps.clock->now() : QDateTime::currentDateTimeUtc());
}

QCoro::Task<> DailyReportModel::loadInitial()
{
    const std::shared_ptr<bool> alive = m_alive;
    DcrSyncEngine *engine = m_deps.engine;
    m_isLoading = true;
    m_choosingSite = false;
    Q_EMIT changed();

    co_await engine->sync();
    if (!*alive)
        co_return;

    try {
        m_sites = m_deps.store->allSites();
    } catch (const std::exception &) {
        m_sites.clear();
    }

    // The remembered site while it is still cached; else the only one; else the user
    // chooses, so that a report is never filed against a site nobody picked.
    std::optional<qint64> chosen;
    if (m_deps.defaults && !m_deps.serverKey.isEmpty()) {
        const std::optional<QString> stored = m_deps.defaults->string(siteKey(m_deps.serverKey));
        bool ok = false;
        const qint64 id = stored ? stored->toLongLong(&ok) : 0;
        if (ok && std::any_of(m_sites.cbegin(), m_sites.cend(),
                              [id](const RefSite &site) { return site.id == id; }))
            chosen = id;
    }
    if (!chosen && m_sites.size() == 1)
        chosen = m_sites.first().id;
    if (chosen != m_selectedSiteId)
        forgetReport();
    m_selectedSiteId = chosen;

    if (m_selectedSiteId) {
        co_await loadTodayDetail();
        if (!*alive)
            co_return;
    }
    m_isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> DailyReportModel::loadTodayDetail()
{
    if (!m_selectedSiteId)
        return nothingToDo();
    const qint64 siteId = *m_selectedSiteId;
    const QString day = dayKey();
    return loadToday(siteId, day);
}

QCoro::Task<> DailyReportModel::loadToday(qint64 siteId, QString day)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<LocalDcrDetail> loaded;
    std::exception_ptr failure;
    try {
        const LocalDcrDetail detail = co_await m_deps.engine->loadOrCreateToday(siteId, day);
        loaded = detail;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    // The user picked another site meanwhile: that site's load decides.
    if (m_selectedSiteId != siteId)
        co_return;

    if (failure) {
        qCWarning(lcDailyReport, "DailyReportView: loadTodayDetail failed: %s",
                  qPrintable(describeError(failure)));
        // What is shown stays only while it is still this site's report of today.
        if (m_currentDetail &&
            (m_currentDetail->siteId != siteId || m_currentDetail->detailDate != day))
            forgetReport();
        Q_EMIT changed();
        co_return;
    }
    m_currentDetail = loaded;
    reloadLines();
    reloadPhotos();
    Q_EMIT changed();
}

QCoro::Task<> DailyReportModel::selectSite(qint64 siteId)
{
    if (m_deps.defaults && !m_deps.serverKey.isEmpty())
        m_deps.defaults->set(siteKey(m_deps.serverKey), QString::number(siteId));
    if (m_selectedSiteId != siteId)
        forgetReport();
    m_selectedSiteId = siteId;
    m_choosingSite = false;
    Q_EMIT changed();
    co_await loadTodayDetail();
}

void DailyReportModel::chooseAnotherSite()
{
    if (m_sites.isEmpty())
        return;
    m_choosingSite = true;
    Q_EMIT changed();
}

void DailyReportModel::forgetReport()
{
    m_currentDetail.reset();
    m_lines.clear();
    m_photos.clear();
}

void DailyReportModel::refreshShown()
{
    if (!m_currentDetail)
        return;
    try {
        if (const std::optional<LocalDcrDetail> stored =
                m_deps.store->detail(m_currentDetail->localId))
            m_currentDetail = stored;
    } catch (const std::exception &error) {
        // What was read before stays shown; the next load reads again.
        qCWarning(lcDailyReport, "DailyReportView: reading the report failed: %s", error.what());
    }
    reloadLines();
    reloadPhotos();
}

void DailyReportModel::reloadLines()
{
    m_lines =
        m_currentDetail ? m_deps.store->lines(m_currentDetail->localId) : QList<LocalDcrLine>();
    Q_EMIT changed();
}

void DailyReportModel::reloadPhotos()
{
    m_photos =
        m_currentDetail ? m_deps.store->photos(m_currentDetail->localId) : QList<LocalDcrPhoto>();
    Q_EMIT changed();
}

bool DailyReportModel::isOnline() const
{
    return m_deps.isOnline ? m_deps.isOnline() : true;
}

int DailyReportModel::pendingCount() const
{
    const auto lines =
        std::count_if(m_lines.cbegin(), m_lines.cend(), [](const LocalDcrLine &line) {
            return line.syncStatus != DcrSyncStatus::synced;
        });
    const auto photos =
        std::count_if(m_photos.cbegin(), m_photos.cend(), [](const LocalDcrPhoto &photo) {
            return photo.syncStatus != DcrSyncStatus::synced;
        });
    return int(lines + photos);
}

DailyReportModel::SyncDot DailyReportModel::syncDot() const
{
    if (!isOnline())
        return SyncDot::offline;
    if (m_deps.engine && m_deps.engine->isSyncing())
        return SyncDot::syncing;
    return pendingCount() == 0 ? SyncDot::allSynced : SyncDot::pending;
}

QString DailyReportModel::syncDotHelp() const
{
    switch (syncDot()) {
    case SyncDot::offline:
        return QStringLiteral("Offline");
    case SyncDot::syncing:
        return QStringLiteral("Syncing…");
    case SyncDot::allSynced:
        return QStringLiteral("All synced");
    case SyncDot::pending:
        break;
    }
    const int count = pendingCount();
    return countedNoun(count, u"item") + QStringLiteral(" pending sync");
}

bool DailyReportModel::canSubmit() const
{
    if (!isOnline() || !m_currentDetail || !m_currentDetail->odooId || m_lines.isEmpty())
        return false;
    const bool linesSynced =
        std::all_of(m_lines.cbegin(), m_lines.cend(), [](const LocalDcrLine &line) {
            return line.syncStatus == DcrSyncStatus::synced;
        });
    const bool photosSynced =
        std::all_of(m_photos.cbegin(), m_photos.cend(), [](const LocalDcrPhoto &photo) {
            return photo.syncStatus == DcrSyncStatus::synced;
        });
    return linesSynced && photosSynced && m_currentDetail->state != submittedState();
}

QString DailyReportModel::submittedState()
{
    return QStringLiteral("submitted");
}

QCoro::Task<> DailyReportModel::submitReport()
{
    if (!m_currentDetail || !m_currentDetail->odooId || m_isSubmitting)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const LocalDcrDetail read = *m_currentDetail;
    DcrStore *store = m_deps.store;
    m_isSubmitting = true;
    Q_EMIT changed();

    // Held by this frame, so the call keeps its client even when the model goes.
    const std::unique_ptr<OdooAPIClient> client = m_deps.makeClient();
    DcrSubmitRequest body;
    body.detailId = *read.odooId;
    std::exception_ptr failure;
    std::optional<LocalDcrDetail> saved;
    try {
        // The client reads the server from the settings as it sends, right after this.
        if (m_deps.serverUnchanged && !m_deps.serverUnchanged())
            throw OrveloError(anotherServer());
        const DcrSubmitResponse answer =
            co_await client->request<DcrSubmitResponse>(submitPath(), postMethod(), body);
        if (*alive) {
            LocalDcrDetail updated = read;
            updated.state = answer.state;
            // Not saved counts as failed: the screen would otherwise show a state the
            // store does not hold.
            store->saveDetail(updated);
            saved = updated;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_isSubmitting = false;
    if (saved)
        m_currentDetail = saved;
    Q_EMIT changed();
    if (failure) {
        qCWarning(lcDailyReport, "DailyReportView: submit failed: %s",
                  qPrintable(describeError(failure)));
        Q_EMIT submitFailed(userFacingMessage(failure));
    }
}

void DailyReportModel::addPhoto(const QString &pickedPath)
{
    if (!m_currentDetail)
        throw OrveloError(QStringLiteral("Today's report is not loaded."));
    if (!isPlainDay(m_currentDetail->detailDate))
        throw OrveloError(QStringLiteral("Today's report has no valid date."));

    const QString folder = photoRoot() + u'/' + m_currentDetail->detailDate;
    QDir().mkpath(folder);
    // The extension exactly as picked; none leaves the name ending in ".".
    const QString target = folder + u'/' + newUuid() + u'.' + QFileInfo(pickedPath).suffix();
    QFile source(pickedPath);
    if (!source.copy(target)) {
        qCWarning(lcDailyReport, "DailyReportView: photo copy failed: %s",
                  qPrintable(source.errorString()));
        throw OrveloError(
            QStringLiteral("The photo could not be copied: %1").arg(source.errorString()));
    }

    LocalDcrPhoto photo;
    photo.localId = newUuid();
    photo.detailLocalId = m_currentDetail->localId;
    photo.localPath = QFileInfo(target).absoluteFilePath();
    photo.syncStatus = DcrSyncStatus::pending;
    try {
        m_deps.store->savePhoto(photo);
    } catch (const std::exception &error) {
        qCWarning(lcDailyReport, "DailyReportView: savePhoto failed: %s", error.what());
        // A copy without a record would never be sent nor cleaned up.
        QFile::remove(target);
        throw OrveloError(
            QStringLiteral("The photo could not be recorded: %1").arg(userFacingMessage(error)));
    }
    reloadPhotos();
    launch(m_deps.engine->sync());
}

void DailyReportModel::retryPhoto(const QString &localId)
{
    m_deps.engine->retryPhoto(localId);
    reloadPhotos();
    launch(syncAfterRunningPass(m_deps.engine));
}

bool DailyReportModel::canRemovePhoto(const LocalDcrPhoto &photo) const
{
    return photo.syncStatus != DcrSyncStatus::synced &&
           !(m_deps.engine && m_deps.engine->isSendingPhoto(photo.localId));
}

void DailyReportModel::removePhoto(const QString &localId)
{
    const auto found =
        std::find_if(m_photos.cbegin(), m_photos.cend(),
                     [&](const LocalDcrPhoto &photo) { return photo.localId == localId; });
    if (found == m_photos.cend())
        return;
    if (m_deps.engine && m_deps.engine->isSendingPhoto(localId))
        throw OrveloError(QStringLiteral(
            "The photo is being uploaded. It can be removed if the server refuses it."));
    const QString path = found->localPath;
    if (!m_deps.store->deletePhoto(localId))
        return;
    // Only our own copies are deleted, whatever path the row holds.
    const QString root = QDir::cleanPath(photoRoot()) + u'/';
    if (QDir::cleanPath(path).startsWith(root))
        QFile::remove(path);
    reloadPhotos();
}

bool DailyReportModel::isRefused() const
{
    return m_currentDetail && m_currentDetail->syncStatus == DcrSyncStatus::error;
}

QString DailyReportModel::refusalText() const
{
    return m_currentDetail && m_deps.engine ? m_deps.engine->detailRefusal(m_currentDetail->localId)
                                            : QString();
}

void DailyReportModel::retryReport()
{
    if (!isRefused())
        return;
    m_deps.engine->retryDetail(m_currentDetail->localId);
    m_currentDetail->syncStatus = DcrSyncStatus::pending;
    Q_EMIT changed();
    launch(syncAfterRunningPass(m_deps.engine));
}
