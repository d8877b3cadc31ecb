#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QList>
#include <QString>

// One step of a recording handed over by the browser extension. Every field may be
// missing; what is missing is left out again on writing.
struct TourExportStep
{
    std::optional<QString> displayType;
    std::optional<QString> content;
    std::optional<QString> trigger;
    std::optional<QString> run;
    std::optional<QString> position;
    std::optional<QString> elementInfo;
    std::optional<bool> fragile;
    std::optional<bool> inModal;
    std::optional<QString> stepUrl;
    std::optional<QString> metaJson;
    std::optional<QString> appName;
    std::optional<qint64> screenshotStagingId;

    friend bool operator==(const TourExportStep &, const TourExportStep &) = default;
    static TourExportStep decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// A recording handed over by the browser extension, to become a local tour: its
// steps in recording order, and the server tour and title it belongs to when known.
struct TourExportPayload
{
    QString sessionUuid;
    QList<TourExportStep> steps;
    std::optional<qint64> tourId;
    std::optional<QString> tourName;

    friend bool operator==(const TourExportPayload &, const TourExportPayload &) = default;
    static TourExportPayload decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
