#include "tours/TourLocalStep.h"

#include <cmath>

namespace {

// A marker position that is not a number would poison drawing and cannot be written
// as JSON; such a step is refused like a value of the wrong type.
double finitePercent(const RecordReader &r, QStringView key)
{
    const double value = r.required<double>(key);
    if (!std::isfinite(value)) {
        throw DecodingError(
            QStringLiteral("The value for key \"%1\" is not a finite number.")
                .arg(r.path().isEmpty() ? key.toString() : r.path() + u'.' + key.toString()));
    }
    return value;
}

} // namespace

TourLocalStep TourLocalStep::decode(const RecordReader &r)
{
    TourLocalStep s;
    s.index = r.required<int>(u"index");
    s.displayType = r.required<QString>(u"displayType");
    s.content = r.required<QString>(u"content");
    s.trigger = r.required<QString>(u"trigger");
    s.run = r.required<QString>(u"run");
    s.position = r.required<QString>(u"position");
    s.elementInfo = r.required<QString>(u"elementInfo");
    s.fragile = r.required<bool>(u"fragile");
    s.inModal = r.required<bool>(u"inModal");
    s.stepUrl = r.required<QString>(u"stepUrl");
    s.metaJson = r.required<QString>(u"metaJson");
    s.appName = r.required<QString>(u"appName");
    s.hasOriginal = r.required<bool>(u"hasOriginal");
    s.hasAnnotated = r.required<bool>(u"hasAnnotated");
    s.screenshotStagingId = r.optional<qint64>(u"screenshotStagingId");
    s.odooStepId = r.optional<qint64>(u"odooStepId");
    s.isDirtyScreenshot = r.required<bool>(u"isDirtyScreenshot");
    s.shotId = r.required<QString>(u"shotId");
    s.markerX = finitePercent(r, u"markerX");
    s.markerY = finitePercent(r, u"markerY");
    return s;
}

void TourLocalStep::encode(RecordWriter &w) const
{
    w.set(u"index", index);
    w.set(u"displayType", displayType);
    w.set(u"content", content);
    w.set(u"trigger", trigger);
    w.set(u"run", run);
    w.set(u"position", position);
    w.set(u"elementInfo", elementInfo);
    w.set(u"fragile", fragile);
    w.set(u"inModal", inModal);
    w.set(u"stepUrl", stepUrl);
    w.set(u"metaJson", metaJson);
    w.set(u"appName", appName);
    w.set(u"hasOriginal", hasOriginal);
    w.set(u"hasAnnotated", hasAnnotated);
    w.setIfPresent(u"screenshotStagingId", screenshotStagingId);
    w.setIfPresent(u"odooStepId", odooStepId);
    w.set(u"isDirtyScreenshot", isDirtyScreenshot);
    w.set(u"shotId", shotId);
    w.set(u"markerX", markerX);
    w.set(u"markerY", markerY);
}

std::optional<qsizetype> moveStep(QList<TourLocalStep> &steps, qsizetype from, qsizetype toBefore)
{
    const qsizetype count = steps.size();
    if (from < 0 || from >= count || toBefore < 0 || toBefore >= count || from == toBefore)
        return std::nullopt;
    TourLocalStep moved = steps[from];
    moved.shotId = steps[toBefore].shotId;
    steps.removeAt(from);
    // Removing an earlier step shifts the target one place forward.
    const qsizetype destination = from < toBefore ? toBefore - 1 : toBefore;
    steps.insert(destination, std::move(moved));
    return destination;
}

std::optional<qsizetype> moveStepToEndOfShot(QList<TourLocalStep> &steps, qsizetype from,
                                             const QString &shotId)
{
    if (from < 0 || from >= steps.size())
        return std::nullopt;
    TourLocalStep moved = steps[from];
    moved.shotId = shotId;
    steps.removeAt(from);
    for (qsizetype k = steps.size() - 1; k >= 0; --k) {
        if (steps[k].shotId == shotId) {
            steps.insert(k + 1, std::move(moved));
            return k + 1;
        }
    }
    steps.append(std::move(moved));
    return steps.size() - 1;
}
