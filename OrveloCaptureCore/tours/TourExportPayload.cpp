#include "tours/TourExportPayload.h"

TourExportStep TourExportStep::decode(const RecordReader &r)
{
    TourExportStep s;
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
    s.screenshotStagingId = r.optional<qint64>(u"screenshotStagingId");
    return s;
}

void TourExportStep::encode(RecordWriter &w) const
{
    w.setIfPresent(u"displayType", displayType);
    w.setIfPresent(u"content", content);
    w.setIfPresent(u"trigger", trigger);
    w.setIfPresent(u"run", run);
    w.setIfPresent(u"position", position);
    w.setIfPresent(u"elementInfo", elementInfo);
    w.setIfPresent(u"fragile", fragile);
    w.setIfPresent(u"inModal", inModal);
    w.setIfPresent(u"stepUrl", stepUrl);
    w.setIfPresent(u"metaJson", metaJson);
    w.setIfPresent(u"appName", appName);
    w.setIfPresent(u"screenshotStagingId", screenshotStagingId);
}

TourExportPayload TourExportPayload::decode(const RecordReader &r)
{
    return {r.required<QString>(u"sessionUuid"), r.required<QList<TourExportStep>>(u"steps"),
            r.optional<qint64>(u"tourId"), r.optional<QString>(u"tourName")};
}

void TourExportPayload::encode(RecordWriter &w) const
{
    w.set(u"sessionUuid", sessionUuid);
    w.set(u"steps", steps);
    w.setIfPresent(u"tourId", tourId);
    w.setIfPresent(u"tourName", tourName);
}
