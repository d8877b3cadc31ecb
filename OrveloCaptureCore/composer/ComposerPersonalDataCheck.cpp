#include "composer/ComposerSession.h"

#include "annotation/AnnotationDocument.h"
#include "foundation/SerialExecutor.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "tours/TourLocalStore.h"

#include <QPointer>

namespace {

// The redactor travels with the check, so a check the composer closes on still ends
// over a live redactor.
QCoro::Task<SopPersonalDataRedactor::Outcome> checkWith(std::shared_ptr<SopPersonalDataRedactor> redactor,
                                                        std::shared_ptr<TourLocalStore> store)
{
    co_return co_await redactor->check(store);
}

// Hands the composer's copy to the store as it is, verdict fields included: the check
// reads the shots' flags from there.
QCoro::Task<> handOver(TourLocalMetadata snapshot, std::shared_ptr<TourLocalStore> store)
{
    const std::function<void(TourLocalMetadata &)> replace = [snapshot](TourLocalMetadata &record) {
        const QDateTime stamp = record.lastModifiedAt;
        record = snapshot;
        record.lastModifiedAt = stamp;
    };
    co_await store->updateMetadata(replace);
}

} // namespace

bool ComposerSession::waitsForPersonalDataCheck(const TourShot &shot)
{
    return shot.isPersonalDataCheckPending() || shot.personalDataNotChecked.value_or(false);
}

QCoro::Task<> ComposerSession::runPersonalDataCheck()
{
    QPointer<ComposerSession> self(this);
    // A pass queued behind one the composer closes on has nothing left to check.
    std::function<QCoro::Task<>()> pass = [self]() -> QCoro::Task<> {
        if (ComposerSession *session = self.data())
            co_await session->performPersonalDataCheck();
    };
    SopPersonalDataCheckQueue *queue = m_checkQueue;
    co_await queue->run(pass);
}

QCoro::Task<> ComposerSession::performPersonalDataCheck()
{
    QPointer<ComposerSession> self(this);
    if (!m_deps.checkPersonalData && m_deps.settings) {
        auto redactor = std::make_shared<SopPersonalDataRedactor>(*m_deps.settings);
        m_deps.checkPersonalData = [redactor](std::shared_ptr<TourLocalStore> store) {
            return checkWith(redactor, std::move(store));
        };
    }
    if (!m_deps.checkPersonalData)
        co_return;
    const auto check = m_deps.checkPersonalData;

    QStringList ids;
    for (const TourShot &shot : metadata().shots) {
        if (waitsForPersonalDataCheck(shot))
            ids.append(shot.id);
    }
    if (ids.isEmpty())
        co_return;

    // The latest drawing of each goes to disk before the check reads it.
    for (const QString &id : std::as_const(ids)) {
        if (!m_documents.contains(id))
            continue;
        co_await flushShot(id);
        if (!self)
            co_return;
    }

    const QHash<QString, int> startGenerations = m_checkQueue->imageGenerations();
    m_checkQueue->addChecking(ids);
    std::shared_ptr<Shared> shared = m_shared;
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<SerialExecutor> writes = m_writes;
    for (const QString &id : std::as_const(ids))
        shared->checking.insert(id);
    const auto release = [shared, ids] {
        for (const QString &id : ids)
            shared->checking.remove(id);
    };

    try {
        auto job = [shared, store]() -> QCoro::Task<> {
            const TourLocalMetadata snapshot = shared->working;
            co_await handOver(snapshot, store);
        };
        co_await writes->run(job);
    } catch (...) {
        // The check reads what the store holds.
    }
    if (!self) {
        release();
        co_return;
    }

    SopPersonalDataRedactor::Outcome outcome;
    try {
        outcome = co_await check(store);
    } catch (...) {
        outcome = {};
    }
    const TourLocalMetadata checkedRecord = store->metadata();
    release();
    if (!self)
        co_return;
    const QSet<QString> deferred = m_checkQueue->end(ids);

    const auto unchanged = [this, &startGenerations](const QString &id) {
        return m_checkQueue->imageGenerations().value(id, 0) == startGenerations.value(id, 0);
    };

    if (!outcome.changed) {
        for (const QString &id : deferred) {
            if (!m_documents.contains(id))
                continue;
            co_await flushShot(id);
            if (!self)
                co_return;
        }
        co_return;
    }

    // The check's verdicts, and nothing else of its record: edits made meanwhile stay.
    const qsizetype count = working().shots.size();
    for (qsizetype i = 0; i < count; ++i) {
        TourShot &shot = working().shots[i];
        if (!unchanged(shot.id))
            continue;
        for (const TourShot &verdict : checkedRecord.shots) {
            if (verdict.id != shot.id)
                continue;
            shot.takeCheckVerdict(verdict);
            break;
        }
    }
    Q_EMIT metadataChanged();

    QSet<QString> flushed;
    for (const QString &id : std::as_const(ids)) {
        const auto result = outcome.checked.constFind(id);
        if (!unchanged(id) || result == outcome.checked.cend())
            continue;
        const std::shared_ptr<AnnotationDocument> document = m_documents.value(id);
        if (!document)
            continue;
        const QImage &base = document->baseImage();
        if (base.width() != result->imageWidth || base.height() != result->imageHeight) {
            // Found on another image than the one open: the document comes back from
            // what the check stored when it is needed again.
            m_documents.remove(id);
            m_flushedRevisions.remove(id);
            Q_EMIT documentsChanged();
            continue;
        }
        document->replaceAutoRedactions(result->blocks);
        co_await flushShot(id);
        if (!self)
            co_return;
        flushed.insert(id);
    }

    // Drawings edited during the check, held back until now.
    for (const QString &id : deferred) {
        if (flushed.contains(id) || !m_documents.contains(id) || !unchanged(id))
            continue;
        co_await flushShot(id);
        if (!self)
            co_return;
    }

    if (const std::optional<QString> selected = selectedShotId()) {
        const QString shotId = *selected;
        co_await loadDrawDocIfNeeded(shotId);
        if (!self)
            co_return;
    }

    // Taken now, so the repack follows also when the composer closes during the write.
    std::optional<PendingRepack> repack = repackTemplate();
    try {
        co_await writeMetadataOf(shared, store, writes);
    } catch (...) {
        // The next write of the record carries the verdicts.
    }
    if (repack)
        repackLater(std::move(*repack));
}
