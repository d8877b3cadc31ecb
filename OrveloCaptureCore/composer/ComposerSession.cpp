#include "composer/ComposerSession.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "capture/HotkeyNotifications.h"
#include "composer/ComposerDialogs.h"
#include "composer/ComposerNumbering.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SerialExecutor.h"
#include "settings/SettingsStore.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "tours/TourCatalog.h"
#include "tours/TourLocalStore.h"
#include "ui/ColorHex.h"
#include "ui/ToastPanel.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

namespace {

Q_LOGGING_CATEGORY(lcComposer, "com.orvelo.capture.TourComposerView")

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

qsizetype shotIndex(const TourLocalMetadata &tour, const QString &shotId)
{
    for (qsizetype i = 0; i < tour.shots.size(); ++i) {
        if (tour.shots[i].id == shotId)
            return i;
    }
    return -1;
}

// The store's verdict fields of the shots in `checking`, over those of `record`.
void keepCheckVerdicts(TourLocalMetadata &record, const QList<TourShot> &stored,
                       const QSet<QString> &checking)
{
    for (TourShot &shot : record.shots) {
        if (!checking.contains(shot.id))
            continue;
        for (const TourShot &verdict : stored) {
            if (verdict.id != shot.id)
                continue;
            shot.takeCheckVerdict(verdict);
            break;
        }
    }
}

// What the composer shows before the SOP is read: an empty tour of its own.
TourLocalMetadata placeholderTour()
{
    TourLocalMetadata tour;
    tour.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return tour;
}

} // namespace

ComposerSession::ComposerSession(std::shared_ptr<TourLocalStore> store,
                                 std::optional<QUrl> orvtourURL, SavedCallback onSaved,
                                 Dependencies dependencies, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_orvtourURL(std::move(orvtourURL)),
      m_onSaved(std::move(onSaved)), m_deps(std::move(dependencies)),
      m_shared(std::make_shared<Shared>()), m_writes(std::make_shared<SerialExecutor>()),
      m_checkQueue(new SopPersonalDataCheckQueue(this))
{
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    m_shared->working = placeholderTour();
    if (m_deps.settings)
        m_catalog = new TourCatalog(*m_deps.settings, m_deps.makeAPIClient, this);
    if (m_deps.notifications) {
        m_deps.notifications->observe(
            HotkeyNotifications::hotkeyBindingsChanged, this,
            [this](const QVariantMap &) { Q_EMIT hotkeyBindingsChanged(); });
    }
}

ComposerSession::~ComposerSession() = default;

const TourLocalMetadata &ComposerSession::metadata() const
{
    return m_shared->working;
}

TourLocalMetadata &ComposerSession::working()
{
    return m_shared->working;
}

bool ComposerSession::isSignedIn() const
{
    return m_deps.settings && m_deps.settings->hasSignedInUser();
}

// --- loading, selection and numbering ---

QCoro::Task<> ComposerSession::load()
{
    if (m_loadStarted)
        co_return;
    m_loadStarted = true;
    loadCatalogs();
    co_await loadMetadata();
}

QCoro::Task<> ComposerSession::loadMetadata()
{
    QPointer<ComposerSession> self(this);
    working() = m_store->metadata();
    m_isLoading = false;
    m_sopInfoExpanded = metadata().shots.isEmpty();
    m_selectedStepIndex = ComposerNumbering::initialSelection(metadata());
    Q_EMIT metadataChanged();
    Q_EMIT selectionChanged();
    Q_EMIT stateChanged();
    if (const std::optional<QString> shot = selectedShotId())
        co_await loadDrawDocIfNeeded(*shot);
    if (!self)
        co_return;
    m_hasUnsavedChanges = false;
    m_didLoad = true;
    Q_EMIT stateChanged();
    // Every opening checks what still waits, and tries again what was left unchecked.
    co_await runPersonalDataCheck();
}

QCoro::Task<> ComposerSession::loadCatalogs()
{
    if (!m_catalog)
        co_return;
    QPointer<ComposerSession> self(this);
    // The cached lists of this server first, so the pickers work at once.
    const auto takeCatalog = [this] {
        m_categories = m_catalog->categories();
        m_tagCatalog = m_catalog->tags();
        Q_EMIT catalogsChanged();
    };
    takeCatalog();
    QPointer<TourCatalog> catalog(m_catalog);
    co_await catalog->refresh();
    if (self)
        takeCatalog();
}

std::optional<QString> ComposerSession::selectedShotId() const
{
    if (!m_selectedStepIndex || *m_selectedStepIndex < 0 ||
        *m_selectedStepIndex >= int(metadata().steps.size()))
        return std::nullopt;
    return metadata().steps[*m_selectedStepIndex].shotId;
}

void ComposerSession::select(int globalIndex)
{
    const std::optional<QString> previous = selectedShotId();
    m_selectedStepIndex = globalIndex;
    const std::optional<QString> shown = selectedShotId();
    Q_EMIT selectionChanged();
    if (previous && previous != shown)
        flushShot(*previous);
    if (shown)
        loadDrawDocIfNeeded(*shown);
}

// --- editing and local saving ---

void ComposerSession::edit(const std::function<void(TourLocalMetadata &)> &change)
{
    applyEdit(change, m_selectedStepIndex);
}

void ComposerSession::applyEdit(const std::function<void(TourLocalMetadata &)> &change,
                                std::optional<int> selection)
{
    const std::optional<QString> shownBefore = selectedShotId();
    const bool reselects = selection != m_selectedStepIndex;
    change(working());
    m_selectedStepIndex = selection;
    Q_EMIT metadataChanged();
    if (reselects)
        Q_EMIT selectionChanged();
    scheduleSave();
    // A delete or a move can put another screenshot under the selection: the one left
    // behind keeps its drawing as select() would.
    const std::optional<QString> shown = selectedShotId();
    if (shownBefore && shownBefore != shown)
        flushShot(*shownBefore);
    if (shown && shown != shownBefore)
        loadDrawDocIfNeeded(*shown);
}

void ComposerSession::scheduleSave()
{
    markDocumentEdited();
    writeMetadataLogged();
    scheduleRepack();
}

QCoro::Task<> ComposerSession::writeMetadataLogged()
{
    try {
        co_await writeMetadata();
    } catch (...) {
        qCCritical(lcComposer).noquote() << QStringLiteral("Failed to save metadata: %1")
                                                .arg(describe(std::current_exception()));
    }
}

QCoro::Task<> ComposerSession::writeMetadata()
{
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<SerialExecutor> writes = m_writes;
    co_await writeMetadataOf(shared, store, writes);
}

QCoro::Task<> ComposerSession::writeMetadataOf(std::shared_ptr<Shared> shared,
                                               std::shared_ptr<TourLocalStore> store,
                                               std::shared_ptr<SerialExecutor> writes)
{
    // The copy is taken when the write's turn comes, so a burst of edits writes the
    // latest state each time, also after the composer has closed.
    auto job = [shared, store]() -> QCoro::Task<> {
        const TourLocalMetadata snapshot = shared->working;
        // The copy's verdicts on shots being checked predate the check's.
        const QSet<QString> checking = shared->checking;
        // Named: a temporary argument of an awaited coroutine is not safe with GCC 12.
        const std::function<void(TourLocalMetadata &)> replace = [snapshot, checking](
                                                                     TourLocalMetadata &record) {
            // The store keeps its own modification stamp.
            const QDateTime stamp = record.lastModifiedAt;
            const QList<TourShot> stored = checking.isEmpty() ? QList<TourShot>() : record.shots;
            record = snapshot;
            record.lastModifiedAt = stamp;
            keepCheckVerdicts(record, stored, checking);
        };
        co_await store->updateMetadata(replace);
    };
    co_await writes->run(job);
}

std::optional<ComposerSession::PendingRepack> ComposerSession::repackTemplate() const
{
    if (!m_orvtourURL)
        return std::nullopt;
    PendingRepack repack;
    repack.shared = m_shared;
    repack.clock = m_deps.clock;
    repack.writes = m_writes;
    repack.store = m_store;
    repack.path = m_orvtourURL->toLocalFile();
    repack.notifications = m_deps.notifications;
    repack.dialogs = m_deps.dialogs;
    return repack;
}

void ComposerSession::scheduleRepack()
{
    if (std::optional<PendingRepack> repack = repackTemplate())
        repackLater(std::move(*repack));
}

QCoro::Task<> ComposerSession::repackLater(PendingRepack repack)
{
    repack.generation = ++repack.shared->repackGeneration;
    const std::chrono::milliseconds wait = repackDelay;
    const std::stop_token never;
    co_await repack.clock->sleep(wait, never);
    // A later edit scheduled its own repack.
    if (repack.generation != repack.shared->repackGeneration)
        co_return;
    auto job = [store = repack.store, path = repack.path]() -> QCoro::Task<> {
        co_await store->exportAsOrvTour(path);
    };
    std::exception_ptr failure;
    try {
        co_await repack.writes->run(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        repack.shared->packFailureTold.reset();
    } else {
        qCCritical(lcComposer).noquote()
            << QStringLiteral("Failed to repack .orvtour: %1").arg(describe(failure));
        // Edits keep coming while the file stays behind: told once, not after each pause.
        const QString message = userFacingMessage(failure);
        if (repack.dialogs && repack.shared->packFailureTold != message) {
            repack.shared->packFailureTold = message;
            repack.dialogs->warn(couldNotSaveTitle, message);
        }
    }
    if (repack.notifications)
        repack.notifications->post(SettingsStore::toursChangedNotification);
}

QCoro::Task<> ComposerSession::repackNow()
{
    if (!m_orvtourURL)
        co_return;
    auto job = [store = m_store, path = m_orvtourURL->toLocalFile()]() -> QCoro::Task<> {
        co_await store->exportAsOrvTour(path);
    };
    std::shared_ptr<Shared> shared = m_shared;
    try {
        co_await m_writes->run(job);
    } catch (...) {
        // Save tells it; the repacks behind it need not tell it again.
        shared->packFailureTold = userFacingMessage(std::current_exception());
        throw;
    }
    shared->packFailureTold.reset();
}

QCoro::Task<> ComposerSession::startSaving()
{
    setSaving(true);
    // The selected screenshot first, then every other drawing not on disk yet; all
    // queued before the first is awaited, so they finish also if the composer closes.
    std::optional<QCoro::Task<>> selected;
    if (const std::optional<QString> shot = selectedShotId())
        selected.emplace(flushShot(*shot));
    QCoro::Task<> others = flushDirtyShots();
    if (selected)
        co_await std::move(*selected);
    co_await std::move(others);
}

QCoro::Task<> ComposerSession::saveLocally()
{
    QPointer<ComposerSession> self(this);
    co_await startSaving();
    if (!self)
        co_return;
    working().needsSync = true;
    std::exception_ptr failure;
    try {
        co_await writeMetadata();
        co_await repackNow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        qCCritical(lcComposer).noquote()
            << QStringLiteral("Save failed: %1").arg(describe(failure));
        setSaving(false);
        failSave(userFacingMessage(failure));
        co_return;
    }
    m_hasUnsavedChanges = false;
    setSaving(false);
    postToursChanged();
    // The confirmation goes on its own; Save is done.
    showConfirmation(metadata().name, true);
}

QCoro::Task<> ComposerSession::showConfirmation(QString name, bool offline)
{
    QPointer<ComposerSession> self(this);
    const quint64 generation = ++m_confirmationGeneration;
    m_savedTourName = name;
    m_savedOffline = offline;
    Q_EMIT stateChanged();
    std::shared_ptr<Clock> clock = m_deps.clock;
    const std::chrono::milliseconds wait = confirmationTime;
    const std::stop_token never;
    co_await clock->sleep(wait, never);
    // A later confirmation runs its own time.
    if (!self || generation != m_confirmationGeneration)
        co_return;
    m_savedTourName.reset();
    Q_EMIT stateChanged();
}

void ComposerSession::setSaving(bool saving)
{
    m_isSaving = saving;
    Q_EMIT stateChanged();
}

void ComposerSession::failSave(const QString &message)
{
    Q_EMIT stateChanged();
    if (m_deps.dialogs)
        m_deps.dialogs->warn(saveFailedTitle, message);
}

void ComposerSession::postToursChanged()
{
    if (m_deps.notifications)
        m_deps.notifications->post(SettingsStore::toursChangedNotification);
}

std::shared_ptr<AnnotationDocument> ComposerSession::document(const QString &shotId) const
{
    return m_documents.value(shotId);
}

QCoro::Task<> ComposerSession::loadDrawDocIfNeeded(QString shotId)
{
    if (m_documents.contains(shotId))
        co_return;
    QPointer<ComposerSession> self(this);
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<AnnotationDocument> document;
    try {
        document = co_await store->loadAnnotationDocument(shotId);
    } catch (...) {
        co_return;
    }
    if (!self || !document || m_documents.contains(shotId))
        co_return;
    m_documents.insert(shotId, document);
    m_flushedRevisions.insert(shotId, document->revision());
    Q_EMIT documentsChanged();
}

QCoro::Task<> ComposerSession::flushShot(QString shotId)
{
    if (m_checkQueue->shouldDeferFlush(shotId))
        co_return;
    const std::shared_ptr<AnnotationDocument> document = m_documents.value(shotId);
    if (!document)
        co_return;
    const qsizetype index = shotIndex(metadata(), shotId);
    if (index < 0)
        co_return;
    const int revision = document->revision();
    if (document->annotations().isEmpty() && !metadata().shots[index].hasAnnotated) {
        m_flushedRevisions.insert(shotId, revision);
        co_return;
    }
    const QImage image = AnnotationRenderer::render(*document);
    if (image.isNull())
        co_return;

    QList<AnnotationRenderer::Marker> markers;
    for (const CanvasMarker &marker :
         ComposerNumbering::markerData(metadata(), shotId, std::nullopt))
        markers.append({marker.number, marker.x, marker.y});
    const QImage report = AnnotationRenderer::render(*document, markers, metadata().markerRadius,
                                                     colorFromHex(metadata().markerColorHex));
    const int autoHidden = document->autoRedactionCount();
    m_flushedRevisions.insert(shotId, revision);

    // Everything below works from these, so a flush the composer closes on still ends
    // with the image, the record and the ".orvtour" written.
    QPointer<ComposerSession> self(this);
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<SerialExecutor> writes = m_writes;
    std::optional<PendingRepack> repack = repackTemplate();
    bool imageSaved = false;
    try {
        auto save = [store, image, document, shotId]() -> QCoro::Task<> {
            co_await store->saveAnnotated(image, *document, shotId);
        };
        co_await writes->run(save);
        imageSaved = true;
    } catch (...) {
        qCCritical(lcComposer).noquote() << QStringLiteral("Annotation flush failed: %1")
                                                .arg(describe(std::current_exception()));
    }
    // The record says the shot is annotated only once its image is on disk.
    const qsizetype now = imageSaved ? shotIndex(shared->working, shotId) : -1;
    if (now >= 0) {
        TourShot &shot = shared->working.shots[now];
        shot.hasAnnotated = true;
        shot.isDirtyScreenshot = true;
        if (shot.autoHiddenCount)
            shot.autoHiddenCount = autoHidden;
        if (self)
            Q_EMIT metadataChanged();
        try {
            co_await writeMetadataOf(shared, store, writes);
        } catch (...) {
            qCCritical(lcComposer).noquote() << QStringLiteral("Annotation flush failed: %1")
                                                    .arg(describe(std::current_exception()));
        }
    }
    // A shot deleted meanwhile has its files removed in turn; a report written after
    // that would ride along in every later repack.
    if (!report.isNull() && shotIndex(shared->working, shotId) >= 0) {
        try {
            auto save = [store, report, shotId]() -> QCoro::Task<> {
                co_await store->saveReportImage(report, shotId);
            };
            co_await writes->run(save);
        } catch (...) {
            qCCritical(lcComposer).noquote() << QStringLiteral("Report image save failed: %1")
                                                    .arg(describe(std::current_exception()));
        }
    }
    if (repack)
        repackLater(std::move(*repack));
}

QCoro::Task<> ComposerSession::flushDirtyShots()
{
    // Every flush is started before any is awaited: each renders its images at once
    // and queues its writes, so the composer may close right after this call.
    std::vector<QCoro::Task<>> flushes;
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        if (it.value()->revision() != m_flushedRevisions.value(it.key(), -1))
            flushes.push_back(flushShot(it.key()));
    }
    for (QCoro::Task<> &flush : flushes)
        co_await std::move(flush);
}

QCoro::Task<> ComposerSession::exportAsOrvTour()
{
    QPointer<ComposerSession> self(this);
    // A block just drawn over personal data belongs in the shared file.
    co_await flushDirtyShots();
    if (!self || !m_deps.dialogs)
        co_return;
    ComposerDialogs::SavePanel panel;
    panel.message = QStringLiteral("Save this SOP as a portable .orvtour file");
    panel.prompt = QStringLiteral("Export");
    panel.suggestedName = metadata().name.isEmpty() ? QStringLiteral("tour") : metadata().name;
    panel.filter = QStringLiteral("SOP (*.orvtour)");
    panel.defaultSuffix = QStringLiteral("orvtour");
    const std::optional<QString> path = m_deps.dialogs->chooseSaveFile(panel);
    if (!path || !self)
        co_return;
    std::shared_ptr<TourLocalStore> store = m_store;
    std::exception_ptr failure;
    try {
        auto job = [store, target = *path]() -> QCoro::Task<> {
            co_await store->exportShareableOrvTour(target);
        };
        co_await m_writes->run(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (self && m_deps.dialogs)
        m_deps.dialogs->warn(exportFailedTitle, userFacingMessage(failure));
    qCCritical(lcComposer).noquote() << QStringLiteral("Export failed: %1").arg(describe(failure));
}

// --- view state of the frame ---

void ComposerSession::setSopInfoExpanded(bool expanded)
{
    m_sopInfoExpanded = expanded;
    Q_EMIT stateChanged();
}

void ComposerSession::setStepsExpanded(bool expanded)
{
    m_stepsExpanded = expanded;
    Q_EMIT stateChanged();
}

void ComposerSession::setDetailsExpanded(bool expanded)
{
    m_detailsExpanded = expanded;
    Q_EMIT stateChanged();
}

void ComposerSession::setShowAddSource(bool show)
{
    m_showAddSource = show;
    Q_EMIT stateChanged();
}

void ComposerSession::requestAddScreenshot(bool canCapture)
{
    if (!canCapture || m_isLoading || m_showAddSource)
        return;
    m_stepsExpanded = true;
    ++m_scrollToAddRowToken;
    Q_EMIT stateChanged();
    Q_EMIT scrollToAddRowRequested();
    // The popover opens once the panel has scrolled to the add row.
    openAddSourceLater();
}

void ComposerSession::requestCapture(ScreenshotSource source)
{
    setShowAddSource(false);
    if (m_deps.handleSource)
        m_deps.handleSource(source, SourceTarget::newShot());
}

QCoro::Task<> ComposerSession::openAddSourceLater()
{
    QPointer<ComposerSession> self(this);
    std::shared_ptr<Clock> clock = m_deps.clock;
    const std::chrono::milliseconds wait = addSourceDelay;
    const std::stop_token never;
    co_await clock->sleep(wait, never);
    if (self)
        self->setShowAddSource(true);
}
