#include "SelectionController.h"

#include "AnnotationDocument.h"

#include <algorithm>
#include <cmath>

namespace {

const QString editName = QStringLiteral("Edit Annotation");
const QString moveName = QStringLiteral("Move Annotation");
const QString restyleName = QStringLiteral("Restyle Annotation");
const QString deleteName = QStringLiteral("Delete Annotation");

qreal length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

qreal distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const qreal lengthSquared = QPointF::dotProduct(ab, ab);
    if (lengthSquared > 0) {
        const qreal t = std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0);
        return length(p - (a + t * ab));
    }
    return length(p - a);
}

std::optional<qreal> distanceToPolyline(QPointF p, const QList<QPointF> &points)
{
    if (points.isEmpty())
        return std::nullopt;
    if (points.size() == 1)
        return length(p - points.first());
    qreal best = distanceToSegment(p, points[0], points[1]);
    for (qsizetype i = 2; i < points.size(); ++i)
        best = std::min(best, distanceToSegment(p, points[i - 1], points[i]));
    return best;
}

bool polylineHit(QPointF p, const QList<QPointF> &points, qreal width, qreal r)
{
    const auto distance = distanceToPolyline(p, points);
    return distance && *distance <= width / 2 + r;
}

QRectF grown(const QRectF &rect, qreal by)
{
    return rect.normalized().adjusted(-by, -by, by, by);
}

// Inclusive containment: a point on the edge of a grown box counts as inside.
bool within(const QRectF &rect, QPointF p)
{
    return p.x() >= rect.left() && p.x() <= rect.right() && p.y() >= rect.top() &&
           p.y() <= rect.bottom();
}

QList<std::pair<SelectionHandle, QPointF>> boxHandles(const QRectF &r)
{
    return {
        {SelectionHandle::topLeft, QPointF(r.left(), r.top())},
        {SelectionHandle::top, QPointF(r.center().x(), r.top())},
        {SelectionHandle::topRight, QPointF(r.right(), r.top())},
        {SelectionHandle::right, QPointF(r.right(), r.center().y())},
        {SelectionHandle::bottomRight, QPointF(r.right(), r.bottom())},
        {SelectionHandle::bottom, QPointF(r.center().x(), r.bottom())},
        {SelectionHandle::bottomLeft, QPointF(r.left(), r.bottom())},
        {SelectionHandle::left, QPointF(r.left(), r.center().y())},
    };
}

QPointF limitedTo(const QRectF &area, QPointF p)
{
    return QPointF(std::min(std::max(p.x(), area.left()), area.right()),
                   std::min(std::max(p.y(), area.top()), area.bottom()));
}

// QRectF::united skips empty rectangles; a zero-size mark still counts here.
QRectF unionOf(const std::optional<QRectF> &a, const QRectF &b)
{
    if (!a)
        return b;
    const qreal left = std::min(a->left(), b.left());
    const qreal top = std::min(a->top(), b.top());
    const qreal right = std::max(a->right(), b.right());
    const qreal bottom = std::max(a->bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

bool isCrop(const AnnotationShape &shape)
{
    return shape.kind() == AnnotationShape::Kind::Crop;
}

} // namespace

SelectionController::SelectionController(std::weak_ptr<AnnotationDocument> document)
    : m_document(std::move(document))
{
}

void SelectionController::setDocument(std::weak_ptr<AnnotationDocument> document)
{
    m_document = std::move(document);
    m_dragHandle.reset();
    m_dragShapeID.reset();
    m_didMutate = false;
}

void SelectionController::clearSelection()
{
    m_selection.clear();
    if (onChange)
        onChange();
}

QRectF SelectionController::imageArea(const AnnotationDocument &document)
{
    if (const auto crop = document.appliedCropRect()) {
        if (crop->width() > 0 && crop->height() > 0)
            return *crop;
    }
    return QRectF(0, 0, document.baseImage().width(), document.baseImage().height());
}

bool SelectionController::hits(const AnnotationShape &shape, QPointF p, qreal r)
{
    using S = AnnotationShape;
    switch (shape.kind()) {
    case S::Kind::Stroke: {
        const auto &s = *shape.as<S::Stroke>();
        return polylineHit(p, s.points, s.width, r);
    }
    case S::Kind::Highlighter: {
        const auto &s = *shape.as<S::Highlighter>();
        return polylineHit(p, s.points, s.width, r);
    }
    case S::Kind::RedactStroke: {
        const auto &s = *shape.as<S::RedactStroke>();
        return polylineHit(p, s.points, s.width, r);
    }
    case S::Kind::Arrow: {
        const auto &s = *shape.as<S::Arrow>();
        return distanceToSegment(p, s.from, s.to) <= s.width / 2 + r;
    }
    case S::Kind::Line: {
        const auto &s = *shape.as<S::Line>();
        return distanceToSegment(p, s.from, s.to) <= s.width / 2 + r;
    }
    case S::Kind::NumberedStep: {
        const auto &s = *shape.as<S::NumberedStep>();
        return length(p - s.center) <= s.radius + r;
    }
    case S::Kind::Spotlight: {
        const auto &s = *shape.as<S::Spotlight>();
        return length(p - s.center) <= s.radius + r;
    }
    case S::Kind::Text:
    case S::Kind::Callout:
    case S::Kind::BlurRect:
    case S::Kind::Rect:
    case S::Kind::FilledRect:
    case S::Kind::Ellipse:
    case S::Kind::FilledEllipse:
        return within(grown(shape.bounds(), r), p);
    case S::Kind::Crop:
        return false;
    }
    return false;
}

std::optional<qsizetype> SelectionController::topmostHit(const QList<Annotation> &annotations,
                                                         QPointF point, qreal radius)
{
    for (qsizetype i = annotations.size() - 1; i >= 0; --i) {
        if (hits(annotations[i].shape, point, radius))
            return i;
    }
    return std::nullopt;
}

QList<std::pair<SelectionHandle, QPointF>>
SelectionController::handlePositions(const AnnotationShape &shape)
{
    using S = AnnotationShape;
    switch (shape.kind()) {
    case S::Kind::Arrow: {
        const auto &s = *shape.as<S::Arrow>();
        return {{SelectionHandle::start, s.from}, {SelectionHandle::end, s.to}};
    }
    case S::Kind::Line: {
        const auto &s = *shape.as<S::Line>();
        return {{SelectionHandle::start, s.from}, {SelectionHandle::end, s.to}};
    }
    case S::Kind::Text:
    case S::Kind::Spotlight:
        return boxHandles(shape.bounds());
    case S::Kind::BlurRect:
    case S::Kind::Rect:
    case S::Kind::FilledRect:
    case S::Kind::Ellipse:
    case S::Kind::FilledEllipse:
    case S::Kind::Crop:
        return boxHandles(shape.bounds());
    case S::Kind::Callout: {
        const auto &s = *shape.as<S::Callout>();
        auto handles = boxHandles(s.bubble);
        handles.append({SelectionHandle::tip, s.tip});
        return handles;
    }
    case S::Kind::Stroke:
    case S::Kind::Highlighter:
    case S::Kind::NumberedStep:
    case S::Kind::RedactStroke:
        return {};
    }
    return {};
}

QList<Annotation> SelectionController::selectedExisting(const AnnotationDocument &document) const
{
    QList<Annotation> selected;
    for (const Annotation &a : document.annotations()) {
        if (m_selection.contains(a.id))
            selected.append(a);
    }
    return selected;
}

std::optional<AnnotationShape> SelectionController::soleSelectedShape() const
{
    const auto document = m_document.lock();
    if (!document || m_selection.isEmpty())
        return std::nullopt;
    const QList<Annotation> selected = selectedExisting(*document);
    if (selected.size() != 1)
        return std::nullopt;
    return selected.first().shape;
}

std::optional<QRectF> SelectionController::selectionBounds() const
{
    const auto document = m_document.lock();
    if (!document)
        return std::nullopt;
    std::optional<QRectF> bounds;
    for (const Annotation &a : selectedExisting(*document))
        bounds = unionOf(bounds, a.shape.bounds());
    return bounds;
}

bool SelectionController::hitsSelectionOrShape(QPointF point, qreal hitRadius) const
{
    const auto document = m_document.lock();
    if (!document)
        return false;
    if (const auto sole = soleSelectedShape()) {
        for (const auto &[handle, at] : handlePositions(*sole)) {
            if (length(point - at) <= hitRadius)
                return true;
        }
    }
    return std::any_of(document->annotations().cbegin(), document->annotations().cend(),
                       [&](const Annotation &a) { return hits(a.shape, point, hitRadius); });
}

void SelectionController::mouseDown(QPointF p, bool shiftKey, qreal r)
{
    const auto document = m_document.lock();
    if (!document)
        return;
    m_dragHandle.reset();
    m_dragShapeID.reset();
    m_didMutate = false;
    m_lastPoint = p;
    m_snapshotBefore = document->annotations();

    const QList<Annotation> selected = selectedExisting(*document);
    if (selected.size() == 1) {
        for (const auto &[handle, at] : handlePositions(selected.first().shape)) {
            if (length(p - at) <= r) {
                m_dragHandle = handle;
                m_dragShapeID = selected.first().id;
                return;
            }
        }
    }

    const auto hit = topmostHit(document->annotations(), p, r);
    if (!hit) {
        if (!shiftKey)
            clearSelection();
        return;
    }
    const QUuid id = document->annotations()[*hit].id;
    if (shiftKey) {
        if (m_selection.contains(id))
            m_selection.remove(id);
        else
            m_selection.insert(id);
        if (onChange)
            onChange();
    } else if (!m_selection.contains(id)) {
        m_selection = {id};
        if (onChange)
            onChange();
    }
    m_dragHandle = SelectionHandle::body;
    m_dragShapeID = id;
}

void SelectionController::mouseDragged(QPointF p)
{
    const auto document = m_document.lock();
    if (!document || !m_dragHandle)
        return;
    m_didMutate = true;
    const QRectF area = imageArea(*document);
    QList<Annotation> list = document->annotations();
    const auto dragged = [&](auto &&change) {
        for (Annotation &a : list) {
            if (m_dragShapeID && a.id == *m_dragShapeID) {
                change(a);
                return;
            }
        }
    };

    switch (*m_dragHandle) {
    case SelectionHandle::start:
    case SelectionHandle::end: {
        m_lastPoint = p;
        const QPointF at = limitedTo(area, p);
        const bool start = *m_dragHandle == SelectionHandle::start;
        dragged([&](Annotation &a) {
            if (auto *arrow = a.shape.as<AnnotationShape::Arrow>())
                (start ? arrow->from : arrow->to) = at;
            else if (auto *line = a.shape.as<AnnotationShape::Line>())
                (start ? line->from : line->to) = at;
        });
        break;
    }
    case SelectionHandle::tip:
        m_lastPoint = p;
        dragged([&](Annotation &a) {
            if (auto *callout = a.shape.as<AnnotationShape::Callout>())
                callout->tip = limitedTo(area, p);
        });
        break;
    case SelectionHandle::body: {
        const QPointF d = p - m_lastPoint;
        const bool keep = selectedExisting(*document).size() == 1;
        const QSizeF moved = clampedMoveDelta(*document, QSizeF(d.x(), d.y()), keep);
        const QPointF delta(moved.width(), moved.height());
        for (Annotation &a : list) {
            if (m_selection.contains(a.id))
                a.shape = a.shape.translated(delta, keep);
        }
        m_lastPoint += delta;
        break;
    }
    default: {
        const SelectionHandle handle = *m_dragHandle;
        m_lastPoint = p;
        dragged([&](Annotation &a) { a.shape = a.shape.resizingRect(handle, limitedTo(area, p)); });
        break;
    }
    }

    dragged([&](Annotation &a) {
        if (auto *spot = a.shape.as<AnnotationShape::Spotlight>()) {
            const auto [center, radius] =
                AnnotationDocument::clampSpotlight(spot->center, spot->radius, area);
            spot->center = center;
            spot->radius = radius;
        }
    });
    // Live changes: no undo step and no revision until the button is released.
    document->setAnnotations(std::move(list));
}

bool SelectionController::mouseUp()
{
    const auto document = m_document.lock();
    const bool registered = m_didMutate && document;
    if (registered)
        document->registerRestoringStep(m_snapshotBefore, editName);
    m_didMutate = false;
    m_dragHandle.reset();
    m_dragShapeID.reset();
    return registered;
}

QSizeF SelectionController::clampedMoveDelta(const AnnotationDocument &document, QSizeF d,
                                             bool keep) const
{
    std::optional<QRectF> moving;
    if (keep) {
        for (const Annotation &a : selectedExisting(document)) {
            const auto *callout = a.shape.as<AnnotationShape::Callout>();
            moving = unionOf(moving, callout ? callout->bubble.normalized() : a.shape.bounds());
        }
    } else {
        moving = selectionBounds();
    }
    if (!moving)
        return d;
    const QRectF m = *moving;
    const QRectF area = imageArea(document);
    qreal dx = d.width();
    qreal dy = d.height();
    if (area.width() >= m.width()) {
        if (area.left() > m.left() + dx)
            dx = area.left() - m.left();
        if (area.right() < m.right() + dx)
            dx = area.right() - m.right();
    }
    if (area.height() >= m.height()) {
        if (area.top() > m.top() + dy)
            dy = area.top() - m.top();
        if (area.bottom() < m.bottom() + dy)
            dy = area.bottom() - m.bottom();
    }
    return QSizeF(dx, dy);
}

void SelectionController::setMarqueeSelection(const QRectF &rect,
                                              const std::shared_ptr<AnnotationDocument> &given)
{
    const auto document = given ? given : m_document.lock();
    if (!document)
        return;
    const QRectF q = rect.normalized();
    QSet<QUuid> ids;
    for (const Annotation &a : document->annotations()) {
        if (isCrop(a.shape))
            continue;
        const QRectF b = a.shape.bounds().normalized();
        // Touching counts, so zero-size marks inside the band are caught too.
        if (b.left() <= q.right() && b.right() >= q.left() && b.top() <= q.bottom() &&
            b.bottom() >= q.top())
            ids.insert(a.id);
    }
    m_selection = std::move(ids);
    if (onChange)
        onChange();
}

void SelectionController::selectAll(const std::shared_ptr<AnnotationDocument> &given)
{
    const auto document = given ? given : m_document.lock();
    if (!document)
        return;
    QSet<QUuid> ids;
    for (const Annotation &a : document->annotations()) {
        if (!isCrop(a.shape))
            ids.insert(a.id);
    }
    m_selection = std::move(ids);
    if (onChange)
        onChange();
}

void SelectionController::deleteSelection()
{
    const auto document = m_document.lock();
    if (!document || m_selection.isEmpty())
        return;
    QList<Annotation> previous = document->annotations();
    QList<Annotation> kept = previous;
    const auto removed =
        kept.removeIf([this](const Annotation &a) { return m_selection.contains(a.id); });
    m_selection.clear();
    if (onChange)
        onChange();
    // Only stale ids were selected: nothing to delete and nothing to undo.
    if (removed == 0)
        return;
    document->setAnnotations(std::move(kept));
    document->registerRestoringStep(std::move(previous), deleteName);
}

void SelectionController::nudgeSelection(QSizeF delta)
{
    const auto document = m_document.lock();
    if (!document || m_selection.isEmpty())
        return;
    const bool keep = selectedExisting(*document).size() == 1;
    const QSizeF moved = clampedMoveDelta(*document, delta, keep);
    if (moved.width() == 0 && moved.height() == 0)
        return;
    QList<Annotation> previous = document->annotations();
    QList<Annotation> list = previous;
    bool any = false;
    for (Annotation &a : list) {
        if (m_selection.contains(a.id)) {
            a.shape = a.shape.translated(QPointF(moved.width(), moved.height()), keep);
            any = true;
        }
    }
    if (!any)
        return;
    document->setAnnotations(std::move(list));
    document->registerRestoringStep(std::move(previous), moveName);
}

void SelectionController::applyStyle(std::optional<QColor> color, std::optional<qreal> width,
                                     std::optional<qreal> fontSize)
{
    const auto document = m_document.lock();
    if (!document || m_selection.isEmpty())
        return;
    QList<Annotation> previous = document->annotations();
    QList<Annotation> list = previous;
    bool any = false;
    for (Annotation &a : list) {
        if (m_selection.contains(a.id)) {
            a.shape = a.shape.styled(color, width, fontSize);
            any = true;
        }
    }
    if (!any)
        return;
    document->setAnnotations(std::move(list));
    document->registerRestoringStep(std::move(previous), restyleName);
}

AnnotationSelectionInfo SelectionController::selectionStyleInfo() const
{
    AnnotationSelectionInfo info;
    const auto document = m_document.lock();
    if (!document)
        return info;
    // Only annotations that still exist count: an undo may have taken selected ones away.
    info.count = int(selectedExisting(*document).size());
    if (const auto sole = soleSelectedShape()) {
        if (const auto *text = sole->as<AnnotationShape::Text>()) {
            info.isTextLike = true;
            info.fontSize = text->fontSize;
            info.color = text->color;
        } else if (const auto *callout = sole->as<AnnotationShape::Callout>()) {
            info.isTextLike = true;
            info.fontSize = callout->fontSize;
            info.color = callout->color;
        }
    }
    return info;
}
