#pragma once

#include <optional>

#include <QString>

// Where a composer screenshot comes from.
enum class ScreenshotSource { fullScreen, area, window, importFile };

// What a screenshot source fills: a new screenshot at the end of the list, or the
// image of an existing one.
struct SourceTarget
{
    std::optional<QString> replacedShotId;

    static SourceTarget newShot() { return {}; }
    static SourceTarget replace(QString shotId) { return {std::move(shotId)}; }
    bool isNewShot() const { return !replacedShotId; }
    bool operator==(const SourceTarget &) const = default;
};
