#include "tours/TourLocalMetadata.h"

#include "foundation/Iso8601.h"

#include <algorithm>

namespace {

QDateTime requiredDate(const RecordReader &r, QStringView key)
{
    const QVariant value = r.required<QVariant>(key);
    if (value.metaType().id() == QMetaType::QString) {
        if (const std::optional<QDateTime> parsed = parseInternetDateTime(value.toString()))
            return *parsed;
        const QString path = r.path().isEmpty() ? key.toString() : r.path() + u'.' + key.toString();
        throw DecodingError(
            QStringLiteral("The value for key \"%1\" is not an internet date-time.").arg(path));
    }
    return r.required<QDateTime>(key);
}

} // namespace

QList<TourReportMarker> TourLocalMetadata::reportMarkers(const QString &shotId) const
{
    const bool isScreenshot = std::any_of(shots.cbegin(), shots.cend(), [&](const TourShot &shot) {
        return !shot.isSection() && shot.id == shotId;
    });
    QList<TourReportMarker> markers;
    if (!isScreenshot)
        return markers;
    for (const int index : stepIndices(shotId))
        markers.append({displayNumber(index), steps[index].markerX, steps[index].markerY});
    return markers;
}

QList<int> TourLocalMetadata::stepIndices(const QString &shotId) const
{
    QList<int> indices;
    for (int index = 0; index < int(steps.size()); ++index) {
        if (steps[index].shotId == shotId)
            indices.append(index);
    }
    return indices;
}

int TourLocalMetadata::displayNumber(int stepIndex) const
{
    int before = 0;
    for (const TourShot &shot : shots) {
        if (shot.isSection())
            continue;
        const QList<int> onShot = stepIndices(shot.id);
        const qsizetype place = onShot.indexOf(stepIndex);
        if (place >= 0)
            return before + int(place) + 1;
        before += int(onShot.size());
    }
    return before;
}

int TourLocalMetadata::screenshotNumber(const QString &shotId) const
{
    int count = 0;
    for (const TourShot &shot : shots) {
        if (shot.isSection())
            continue;
        ++count;
        if (shot.id == shotId)
            return count;
    }
    return count;
}

int TourLocalMetadata::screenshotCount() const
{
    return int(std::count_if(shots.cbegin(), shots.cend(),
                             [](const TourShot &shot) { return !shot.isSection(); }));
}

void TourLocalMetadata::markPersonalDataCheckPending()
{
    for (TourShot &shot : shots) {
        if (!shot.isSection())
            shot.personalDataCheckPending = true;
    }
}

TourLocalMetadata TourLocalMetadata::decode(const RecordReader &r)
{
    TourLocalMetadata t;
    t.id = r.required<QString>(u"id");
    t.name = r.required<QString>(u"name");
    t.summary = r.required<QString>(u"summary");
    t.description = r.required<QString>(u"description");
    t.categoryId = r.optional<qint64>(u"categoryId");
    t.url = r.required<QString>(u"url");
    t.steps = r.required<QList<TourLocalStep>>(u"steps");
    t.odooTourId = r.optional<qint64>(u"odooTourId");
    t.createdAt = requiredDate(r, u"createdAt");
    t.lastModifiedAt = requiredDate(r, u"lastModifiedAt");
    t.tagIds = r.value<QList<qint64>>(u"tagIds", {});
    t.sections = r.value<QList<TourSection>>(u"sections", {});
    t.shots = r.value<QList<TourShot>>(u"shots", {});
    t.markerRadius = r.value<int>(u"markerRadius", defaultMarkerRadius);
    t.markerColorHex = r.value<QString>(u"markerColorHex", defaultMarkerColorHex);
    t.serverWriteDate = r.optional<QString>(u"serverWriteDate");
    t.needsSync = r.value<bool>(u"needsSync", false);
    t.relatedLinks = r.value<QList<TourRelatedLink>>(u"relatedLinks", {});
    t.odooTourServer = r.optional<QString>(u"odooTourServer");
    return t;
}

void TourLocalMetadata::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"summary", summary);
    w.set(u"description", description);
    w.setIfPresent(u"categoryId", categoryId);
    w.set(u"url", url);
    w.set(u"steps", steps);
    w.setIfPresent(u"odooTourId", odooTourId);
    w.set(u"createdAt", createdAt);
    w.set(u"lastModifiedAt", lastModifiedAt);
    w.set(u"tagIds", tagIds);
    w.set(u"sections", sections);
    w.set(u"shots", shots);
    w.set(u"markerRadius", markerRadius);
    w.set(u"markerColorHex", markerColorHex);
    w.setIfPresent(u"serverWriteDate", serverWriteDate);
    w.set(u"needsSync", needsSync);
    w.set(u"relatedLinks", relatedLinks);
    w.setIfPresent(u"odooTourServer", odooTourServer);
}
