#include "tours/PushDirMetadata.h"

namespace {

IngestStep decodeStep(const RecordReader &r)
{
    IngestStep s;
    s.shotId = r.required<QString>(u"shotId");
    s.displayType = r.optional<QString>(u"displayType");
    s.content = r.optional<QString>(u"content");
    s.trigger = r.optional<QString>(u"trigger");
    s.run = r.optional<QString>(u"run");
    s.position = r.optional<QString>(u"position");
    s.elementInfo = r.optional<QString>(u"elementInfo");
    s.fragile = r.optional<bool>(u"fragile");
    s.inModal = r.optional<bool>(u"inModal");
    s.stepUrl = r.optional<QString>(u"stepUrl");
    s.metaJson = r.optional<QString>(u"metaJson");
    s.appName = r.optional<QString>(u"appName");
    s.markerX = r.optional<double>(u"marker_x");
    s.markerY = r.optional<double>(u"marker_y");
    return s;
}

} // namespace

PushDirMetadata PushDirMetadata::decode(const RecordReader &r)
{
    PushDirMetadata m;
    m.pushId = r.required<QString>(u"pushId");
    m.url = r.required<QString>(u"url");
    m.name = r.optional<QString>(u"name");
    m.summary = r.optional<QString>(u"summary");
    m.description = r.optional<QString>(u"description");
    const QList<QVariant> steps = r.required<QList<QVariant>>(u"steps");
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString path = QStringLiteral("steps[%1]").arg(i);
        m.steps.append(decodeStep(RecordReader(steps[i], path)));
    }
    return m;
}
