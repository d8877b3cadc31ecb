#include "api/ConfigResponse.h"

ConfigResponse ConfigResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"screenshot_interval_seconds"),
            r.required<qint64>(u"activity_sync_interval_seconds"),
            r.required<qint64>(u"idle_threshold_seconds"),
            r.required<qint64>(u"screenshot_quality"),
            r.required<bool>(u"blur_screenshots"),
            r.optional<bool>(u"ai_captions")};
}

void ConfigResponse::encode(RecordWriter &w) const
{
    w.set(u"screenshot_interval_seconds", screenshotIntervalSeconds);
    w.set(u"activity_sync_interval_seconds", activitySyncIntervalSeconds);
    w.set(u"idle_threshold_seconds", idleThresholdSeconds);
    w.set(u"screenshot_quality", screenshotQuality);
    w.set(u"blur_screenshots", blurScreenshots);
    w.setIfPresent(u"ai_captions", aiCaptions);
}
