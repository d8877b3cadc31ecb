#include "tourrecording/NativeTourStep.h"

NativeTourStep::StepPoint NativeTourStep::StepPoint::decode(const RecordReader &r)
{
    return {r.required<double>(u"x"), r.required<double>(u"y")};
}

void NativeTourStep::StepPoint::encode(RecordWriter &w) const
{
    w.set(u"x", x);
    w.set(u"y", y);
}

NativeTourStep NativeTourStep::decode(const RecordReader &r)
{
    NativeTourStep s;
    s.sessionId = r.required<QString>(u"sessionId");
    s.sequence = r.required<qint64>(u"sequence");
    s.screenshot = r.required<QString>(u"screenshot");
    s.action = r.required<QString>(u"action");
    s.appName = r.required<QString>(u"appName");
    s.windowTitle = r.required<QString>(u"windowTitle");
    s.coordinates = r.optional<StepPoint>(u"coordinates");
    s.typedText = r.optional<QString>(u"typedText");
    s.shortcut = r.optional<QString>(u"shortcut");
    s.description = r.required<QString>(u"description");
    s.pageURL = r.optional<QString>(u"pageURL");
    s.timestamp = r.required<QString>(u"timestamp");
    s.markerX = r.optional<double>(u"markerX");
    s.markerY = r.optional<double>(u"markerY");
    return s;
}

void NativeTourStep::encode(RecordWriter &w) const
{
    w.set(u"sessionId", sessionId);
    w.set(u"sequence", sequence);
    w.set(u"screenshot", screenshot);
    w.set(u"action", action);
    w.set(u"appName", appName);
    w.set(u"windowTitle", windowTitle);
    w.setIfPresent(u"coordinates", coordinates);
    w.setIfPresent(u"typedText", typedText);
    w.setIfPresent(u"shortcut", shortcut);
    w.set(u"description", description);
    w.setIfPresent(u"pageURL", pageURL);
    w.set(u"timestamp", timestamp);
    w.setIfPresent(u"markerX", markerX);
    w.setIfPresent(u"markerY", markerY);
}
