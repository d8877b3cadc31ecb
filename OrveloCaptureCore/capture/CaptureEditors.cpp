#include "capture/CaptureEditors.h"

#include "annotation/AnnotationAutoSaver.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationEditorView.h"
#include "capture/CaptureCoordinator.h"
#include "history/CaptureHistory.h"

#include <exception>

#include <QDateTime>
#include <QImageReader>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCaptureEditors, "com.orvelo.capture.CaptureEditors")

namespace {

constexpr std::chrono::milliseconds autosaveDelay{800};

std::shared_ptr<AnnotationDocument> shared(std::unique_ptr<AnnotationDocument> document)
{
    return std::shared_ptr<AnnotationDocument>(document.release());
}

CaptureResult freshResult(QImage image, CaptureSource source,
                          QDateTime when = QDateTime::currentDateTime())
{
    return CaptureResult{QUuid::createUuid(), std::move(image), std::move(source), std::move(when),
                         std::nullopt};
}

// Starts a save and lets it run on its own; its failure has been logged by then.
void detach(QCoro::Task<> task)
{
    auto running = [](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (const std::exception &error) {
            qCWarning(lcCaptureEditors) << "Saving an edit failed:" << error.what();
        }
    }(std::move(task));
    Q_UNUSED(running);
}

} // namespace

CaptureEditors::CaptureEditors(CaptureCoordinator &coordinator, Clock &clock, QObject *parent)
    : QObject(parent), m_coordinator(coordinator), m_clock(clock), m_window(clock)
{
}

CaptureEditors::~CaptureEditors()
{
    if (m_inlineAutoSaver)
        m_inlineAutoSaver->stop();
}

bool CaptureEditors::historyHas(const QUuid &id) const
{
    if (m_storedIds.contains(id))
        return true;
    const auto &entries = m_coordinator.history().entries();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&](const CaptureHistoryEntry &e) { return e.id == id; });
}

QCoro::Task<> CaptureEditors::storeOnChain(QUuid target,
                                           std::shared_ptr<AnnotationDocument> document,
                                           QImage image, CaptureSource source)
{
    auto failure = std::make_shared<std::exception_ptr>();
    QPointer<CaptureEditors> self(this);
    CaptureHistory *history = &m_coordinator.history();
    // Decided when the job runs, after every earlier save: the first save of a capture
    // not yet stored appends it under its own id, every later one finds that entry.
    std::function<QCoro::Task<>()> job = [self, history, target, document, image, source,
                                          failure]() -> QCoro::Task<> {
        try {
            if (!self)
                co_return;
            if (self->historyHas(target)) {
                co_await history->update(target, image, document.get());
            } else {
                const CaptureResult result{target, image, source, QDateTime::currentDateTime(),
                                           std::nullopt};
                const std::optional<QString> noName;
                co_await history->append(result, true, document.get(), noName);
                if (self)
                    self->m_storedIds.insert(target);
            }
        } catch (...) {
            *failure = std::current_exception();
        }
    };
    co_await m_coordinator.enqueueSave(job);
    if (*failure)
        std::rethrow_exception(*failure);
}

// Inline editor

void CaptureEditors::presentInlineEditor(const CaptureResult &result, std::optional<QUuid> entryID,
                                         std::shared_ptr<AnnotationDocument> document)
{
    if (m_inlineAutoSaver) {
        auto saving = m_inlineAutoSaver->flush();
        Q_UNUSED(saving);
        m_inlineAutoSaver->stop();
        m_inlineAutoSaver.reset();
    }
    if (!document)
        document = std::make_shared<AnnotationDocument>(result.image);
    m_inlineResult = result;
    m_coordinator.setInlineEditorEntryID(entryID);
    if (entryID && historyHas(*entryID))
        m_storedIds.insert(*entryID);
    m_inlineDocument = document;

    QPointer<CaptureEditors> self(this);
    const CaptureSource source = result.source;
    m_inlineAutoSaver = std::make_unique<AnnotationAutoSaver>(
        document, autosaveDelay,
        [self, source](std::shared_ptr<AnnotationDocument> snapshot) -> QCoro::Task<> {
            if (!self)
                co_return;
            const std::optional<QImage> noImage;
            co_await self->persistInlineEdit(std::move(snapshot), noImage, source);
        },
        m_clock);
    Q_EMIT inlineEditorChanged();
}

QCoro::Task<> CaptureEditors::persistInlineEdit(std::shared_ptr<AnnotationDocument> snapshot,
                                                std::optional<QImage> rendered,
                                                CaptureSource source)
{
    if (rendered)
        m_coordinator.setLastCapture(freshResult(*rendered, source));
    std::optional<QUuid> target = m_coordinator.inlineEditorEntryID();
    if (!target) {
        // Set at once, so every later save of this edit updates the one appended entry.
        target = QUuid::createUuid();
        m_coordinator.setInlineEditorEntryID(target);
    }
    const QImage image = rendered.value_or(snapshot->baseImage());
    const QUuid id = *target;
    co_await storeOnChain(id, std::move(snapshot), image, source);
}

void CaptureEditors::saveInlineEdit(const CaptureResult &result, const QImage &rendered,
                                    const AnnotationDocument &document)
{
    std::optional<QImage> image = rendered;
    detach(persistInlineEdit(shared(document.snapshot()), image, result.source));
    if (m_inlineAutoSaver)
        m_inlineAutoSaver->markSaved();
}

void CaptureEditors::openEntryInInlineEditor(const CaptureHistoryEntry &entry)
{
    std::shared_ptr<AnnotationDocument> document;
    try {
        document = shared(AnnotationDocument::loadOrvCap(entry.filePath));
    } catch (const std::exception &error) {
        qCInfo(lcCaptureEditors) << "Opening the cached image instead of" << entry.filePath << ":"
                                 << error.what();
    }
    QImage image = document ? document->baseImage() : QImageReader(entry.fullImagePath).read();
    if (image.isNull())
        return;
    m_storedIds.insert(entry.id);
    const CaptureResult result{QUuid::createUuid(), image,
                               CaptureSource::custom(entry.sourceDescription), entry.timestamp,
                               std::nullopt};
    presentInlineEditor(result, entry.id, document);
}

void CaptureEditors::deleteCurrentScreenshot()
{
    if (m_inlineAutoSaver)
        m_inlineAutoSaver->stop();
    if (const auto id = m_coordinator.inlineEditorEntryID()) {
        CaptureHistory *history = &m_coordinator.history();
        const QUuid target = *id;
        std::function<QCoro::Task<>()> job = [history, target]() -> QCoro::Task<> {
            co_await history->remove(target);
        };
        detach(m_coordinator.enqueueSave(job));
    }
    dismissInlineEditor();
}

void CaptureEditors::dismissInlineEditor()
{
    if (m_inlineAutoSaver) {
        auto saving = m_inlineAutoSaver->flush();
        Q_UNUSED(saving);
        m_inlineAutoSaver->stop();
        m_inlineAutoSaver.reset();
    }
    m_inlineResult.reset();
    m_coordinator.setInlineEditorEntryID(std::nullopt);
    m_inlineDocument.reset();
    Q_EMIT inlineEditorChanged();
}

AnnotationEditorView *CaptureEditors::createInlineEditorView(QWidget *parent)
{
    if (!m_inlineDocument || !m_inlineResult)
        return nullptr;
    QPointer<CaptureEditors> self(this);
    const CaptureResult result = *m_inlineResult;
    AnnotationEditorView::Callbacks callbacks;
    callbacks.onSave = [self, result](const QImage &image,
                                      const std::shared_ptr<AnnotationDocument> &document) {
        if (self)
            self->saveInlineEdit(result, image, *document);
    };
    callbacks.onDismiss = [self] {
        if (self)
            self->dismissInlineEditor();
    };
    callbacks.onDelete = [self] {
        if (self)
            self->deleteCurrentScreenshot();
    };
    return new AnnotationEditorView(m_inlineDocument, result.source.description(),
                                    std::move(callbacks), parent);
}

// Editor window

void CaptureEditors::openAnnotationEditor(const CaptureResult &result, std::optional<QUuid> entryID)
{
    const QUuid target = entryID.value_or(result.id);
    const auto &entries = m_coordinator.history().entries();
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [&](const CaptureHistoryEntry &e) { return e.id == target; });
    const bool inHistory = entry != entries.cend();
    const QString name = inHistory ? entry->sourceDescription : result.source.description();
    std::shared_ptr<AnnotationDocument> document;
    if (inHistory) {
        m_storedIds.insert(target);
        try {
            document = shared(AnnotationDocument::loadOrvCap(entry->filePath));
        } catch (const std::exception &error) {
            qCInfo(lcCaptureEditors) << "Editing the capture's own image:" << error.what();
        }
    }
    if (!document)
        document = std::make_shared<AnnotationDocument>(result.image);

    QPointer<CaptureEditors> self(this);
    const CaptureSource source = result.source;
    m_window.open(
        document, name,
        [self, target, source](const QImage &image,
                               const std::shared_ptr<AnnotationDocument> &doc) {
            if (!self)
                return;
            self->m_coordinator.setLastCapture(freshResult(image, source));
            detach(self->storeOnChain(target, shared(doc->snapshot()), image, source));
        },
        [self, target, source](std::shared_ptr<AnnotationDocument> snapshot) -> QCoro::Task<> {
            if (!self)
                co_return;
            const QImage image = snapshot->baseImage();
            co_await self->storeOnChain(target, std::move(snapshot), image, source);
        },
        [self, target] {
            if (!self)
                return;
            CaptureHistory *history = &self->m_coordinator.history();
            std::function<QCoro::Task<>()> job = [history, target]() -> QCoro::Task<> {
                co_await history->remove(target);
            };
            detach(self->m_coordinator.enqueueSave(job));
        });
}

QCoro::Task<bool> CaptureEditors::flushAll()
{
    bool stored = true;
    if (m_inlineAutoSaver)
        stored = co_await m_inlineAutoSaver->flush();
    const bool windowStored = co_await m_window.flush();
    co_await m_coordinator.waitForPendingSaves();
    co_return stored &&windowStored;
}

// Pins

void CaptureEditors::setPinnedPanelFactory(std::function<QWidget *(const CaptureResult &)> factory)
{
    m_makePinnedPanel = std::move(factory);
}

void CaptureEditors::pinToScreen(const CaptureResult &result)
{
    if (!m_makePinnedPanel)
        return;
    QWidget *panel = m_makePinnedPanel(result);
    if (!panel)
        return;
    if (QWidget *earlier = m_activePanels.value(result.id))
        if (earlier != panel)
            earlier->close();
    m_activePanels.insert(result.id, panel);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->show();
}

CaptureGalleryActions CaptureEditors::galleryActions(std::function<void(const QImage &)> saveImage)
{
    QPointer<CaptureEditors> target(this);
    CaptureGalleryActions actions;
    actions.openInlineEditor = [target](const CaptureHistoryEntry &entry) {
        if (target)
            target->openEntryInInlineEditor(entry);
    };
    actions.openAnnotationEditor = [target](const CaptureResult &result, const QUuid &entryID) {
        if (target)
            target->openAnnotationEditor(result, entryID);
    };
    actions.pinToScreen = [target](const CaptureResult &result) {
        if (target)
            target->pinToScreen(result);
    };
    actions.copyImage = [target](const QImage &image) {
        if (target)
            target->m_coordinator.copyToClipboard(image);
    };
    actions.saveImage = std::move(saveImage);
    return actions;
}
