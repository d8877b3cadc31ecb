#include "AnnotationDocument.h"

#include "AnnotationUndoManager.h"

#include <algorithm>
#include <limits>

namespace {

const QString addName = QStringLiteral("Add Annotation");
const QString editTextName = QStringLiteral("Edit Text");
const QString deleteName = QStringLiteral("Delete Annotation");
const QString clearName = QStringLiteral("Clear Annotations");
const QString removeCropName = QStringLiteral("Remove Crop");
const QString hidePersonalDataName = QStringLiteral("Hide Personal Data");

bool isCrop(const Annotation &annotation)
{
    return annotation.shape.kind() == AnnotationShape::Kind::Crop;
}

} // namespace

AnnotationDocument::AnnotationDocument(QImage baseImage, QObject *parent)
    : QObject(parent), m_selectedTool(AnnotationTool::pen(QColor(255, 59, 48), 3)),
      m_baseImage(std::move(baseImage)), m_undoManager(new AnnotationUndoManager(undoLevels, this))
{
    // Every group the history opens and every undo and redo is a change of the list.
    connect(m_undoManager, &AnnotationUndoManager::didOpenUndoGroup, this,
            &AnnotationDocument::bumpRevision);
    connect(m_undoManager, &AnnotationUndoManager::didCloseUndoGroup, this,
            &AnnotationDocument::refreshUndoState);
    for (auto signal :
         {&AnnotationUndoManager::didUndoChange, &AnnotationUndoManager::didRedoChange}) {
        connect(m_undoManager, signal, this, [this] {
            refreshUndoState();
            bumpRevision();
        });
    }
}

AnnotationDocument::~AnnotationDocument() = default;

void AnnotationDocument::setAnnotations(QList<Annotation> annotations)
{
    m_annotations = std::move(annotations);
    Q_EMIT annotationsChanged();
}

void AnnotationDocument::setSelectedTool(const AnnotationTool &tool)
{
    const bool kindChanged = !(tool == m_selectedTool);
    m_selectedTool = tool;
    if (kindChanged)
        Q_EMIT selectedToolChanged();
}

void AnnotationDocument::setCropApplied(bool applied)
{
    if (applied == m_cropApplied)
        return;
    m_cropApplied = applied;
    Q_EMIT cropAppliedChanged(applied);
}

void AnnotationDocument::setOnRevisionChange(std::function<void()> callback)
{
    m_onRevisionChange = std::move(callback);
}

void AnnotationDocument::setCommitPendingEdit(std::function<void()> callback)
{
    m_commitPendingEdit = std::move(callback);
}

void AnnotationDocument::bumpRevision()
{
    ++m_revision;
    if (m_onRevisionChange) {
        // The callback may replace itself; run a copy.
        const std::function<void()> callback = m_onRevisionChange;
        callback();
    }
}

void AnnotationDocument::refreshUndoState()
{
    const bool canUndo = m_undoManager->canUndo();
    const bool canRedo = m_undoManager->canRedo();
    if (canUndo != m_canUndo) {
        m_canUndo = canUndo;
        Q_EMIT canUndoChanged(canUndo);
    }
    if (canRedo != m_canRedo) {
        m_canRedo = canRedo;
        Q_EMIT canRedoChanged(canRedo);
    }
}

void AnnotationDocument::registerRestore(QList<Annotation> previous, bool previousCropApplied,
                                         const QString &name)
{
    m_undoManager->registerUndo([this, previous = std::move(previous), previousCropApplied, name] {
        restore(previous, previousCropApplied, name);
    });
    m_undoManager->setActionName(name);
    refreshUndoState();
    bumpRevision();
}

void AnnotationDocument::restore(QList<Annotation> list, bool cropApplied, const QString &name)
{
    QList<Annotation> kept = m_annotations;
    const bool keptCropApplied = m_cropApplied;
    setAnnotations(std::move(list));
    setCropApplied(cropApplied);
    // The opposite step, so that redo works and can itself be undone again.
    m_undoManager->registerUndo([this, kept = std::move(kept), keptCropApplied, name] {
        restore(kept, keptCropApplied, name);
    });
    m_undoManager->setActionName(name);
    refreshUndoState();
}

void AnnotationDocument::registerRestoringStep(QList<Annotation> previous, const QString &name)
{
    registerRestore(std::move(previous), m_cropApplied, name);
}

void AnnotationDocument::add(Annotation annotation)
{
    QList<Annotation> previous = m_annotations;
    QList<Annotation> updated = m_annotations;
    updated.append(std::move(annotation));
    setAnnotations(std::move(updated));
    registerRestore(std::move(previous), m_cropApplied, addName);
}

void AnnotationDocument::applyCrop(const QRectF &rect)
{
    if (m_cropApplied)
        return;
    QList<Annotation> previous = m_annotations;
    QList<Annotation> updated = m_annotations;
    updated.append(Annotation::make(AnnotationShape::Crop{rect.normalized()}));
    setAnnotations(std::move(updated));
    setCropApplied(true);
    registerRestore(std::move(previous), false, addName);
}

void AnnotationDocument::replace(const QUuid &id, AnnotationShape shape)
{
    const auto match = std::find_if(m_annotations.cbegin(), m_annotations.cend(),
                                    [&id](const Annotation &a) { return a.id == id; });
    if (match == m_annotations.cend())
        return;
    QList<Annotation> previous = m_annotations;
    QList<Annotation> updated = m_annotations;
    updated[match - m_annotations.cbegin()].shape = std::move(shape);
    setAnnotations(std::move(updated));
    registerRestore(std::move(previous), m_cropApplied, editTextName);
}

void AnnotationDocument::remove(const QUuid &id)
{
    QList<Annotation> updated = m_annotations;
    if (updated.removeIf([&id](const Annotation &a) { return a.id == id; }) == 0)
        return;
    QList<Annotation> previous = m_annotations;
    setAnnotations(std::move(updated));
    registerRestore(std::move(previous), m_cropApplied, deleteName);
}

void AnnotationDocument::removeAll()
{
    if (m_annotations.isEmpty())
        return;
    QList<Annotation> previous = m_annotations;
    setAnnotations({});
    registerRestore(std::move(previous), m_cropApplied, clearName);
}

void AnnotationDocument::clearCrop()
{
    const bool previousCropApplied = m_cropApplied;
    QList<Annotation> updated = m_annotations;
    const auto removed = updated.removeIf(isCrop);
    setCropApplied(false);
    if (removed == 0)
        return;
    QList<Annotation> previous = m_annotations;
    setAnnotations(std::move(updated));
    registerRestore(std::move(previous), previousCropApplied, removeCropName);
}

void AnnotationDocument::replaceAutoRedactions(QList<Annotation> redactions)
{
    const bool hasAutoDetected = std::any_of(m_annotations.cbegin(), m_annotations.cend(),
                                             [](const Annotation &a) { return a.autoDetected; });
    if (!hasAutoDetected && redactions.isEmpty())
        return;
    QList<Annotation> previous = m_annotations;
    QList<Annotation> updated = m_annotations;
    updated.removeIf([](const Annotation &a) { return a.autoDetected; });
    updated.append(std::move(redactions));
    setAnnotations(std::move(updated));
    m_undoManager->beginUndoGrouping();
    registerRestore(std::move(previous), m_cropApplied, hidePersonalDataName);
    m_undoManager->endUndoGrouping();
}

std::optional<QRectF> AnnotationDocument::appliedCropRect() const
{
    if (!m_cropApplied)
        return std::nullopt;
    for (auto it = m_annotations.crbegin(); it != m_annotations.crend(); ++it) {
        if (const auto *crop = it->shape.as<AnnotationShape::Crop>())
            return crop->rect;
    }
    return std::nullopt;
}

int AnnotationDocument::nextStepNumber() const
{
    int highest = 0;
    for (const Annotation &a : m_annotations) {
        if (const auto *step = a.shape.as<AnnotationShape::NumberedStep>())
            highest = std::max(highest, step->number);
    }
    return highest < std::numeric_limits<int>::max() ? highest + 1 : highest;
}

int AnnotationDocument::autoRedactionCount() const
{
    return int(std::count_if(m_annotations.cbegin(), m_annotations.cend(),
                             [](const Annotation &a) { return a.autoDetected; }));
}

std::unique_ptr<AnnotationDocument> AnnotationDocument::snapshot() const
{
    auto copy = std::make_unique<AnnotationDocument>(m_baseImage);
    copy->m_annotations = m_annotations;
    copy->m_cropApplied = m_cropApplied;
    return copy;
}

std::pair<QPointF, qreal> AnnotationDocument::clampSpotlight(QPointF center, qreal radius,
                                                             const QRectF &area)
{
    const qreal cx = std::min(std::max(center.x(), area.left()), area.right());
    const qreal cy = std::min(std::max(center.y(), area.top()), area.bottom());
    const qreal room = std::max<qreal>(
        0, std::min({cx - area.left(), area.right() - cx, cy - area.top(), area.bottom() - cy}));
    return {QPointF(cx, cy), std::min(radius, room)};
}
