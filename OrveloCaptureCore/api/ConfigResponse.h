#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

// GET /api/v1/orvelo_capture/config: the server's tracking and capture settings.
// Only aiCaptions drives the application; absent means captions are unavailable.
struct ConfigResponse
{
    qint64 screenshotIntervalSeconds = 0;
    qint64 activitySyncIntervalSeconds = 0;
    qint64 idleThresholdSeconds = 0;
    qint64 screenshotQuality = 0;
    bool blurScreenshots = false;
    std::optional<bool> aiCaptions;

    static ConfigResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
