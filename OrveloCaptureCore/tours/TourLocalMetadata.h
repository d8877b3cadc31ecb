#pragma once

#include "foundation/RecordCodec.h"
#include "tours/TourLocalStep.h"
#include "tours/TourRelatedLink.h"
#include "tours/TourSection.h"
#include "tours/TourShot.h"

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

// A numbered step marker to draw on a shot's report image; x and y in percent of the
// image's width and height from the top-left corner.
struct TourReportMarker
{
    int number = 0;
    double x = 0;
    double y = 0;

    friend bool operator==(const TourReportMarker &, const TourReportMarker &) = default;
};

// One SOP kept on this computer: its texts, its link to the server, its shots and its
// steps. The same record is the working folder's "metadata.json" (TourJson.h) and
// the head of the tour document, a property list.
struct TourLocalMetadata
{
    static constexpr int defaultMarkerRadius = 24;
    static inline const QString defaultMarkerColorHex = QStringLiteral("#FD571D");

    QString id;
    QString name;
    QString summary;
    QString description; // may hold an HTML fragment
    std::optional<qint64> categoryId;
    QString url; // its host names the server the SOP belongs to
    QList<TourLocalStep> steps;
    std::optional<qint64> odooTourId;
    QDateTime createdAt;
    QDateTime lastModifiedAt;
    QList<qint64> tagIds;
    QList<TourSection> sections;
    QList<TourShot> shots;
    int markerRadius = defaultMarkerRadius;
    QString markerColorHex = defaultMarkerColorHex;
    std::optional<QString> serverWriteDate; // the server's text, as received
    bool needsSync = false;
    QList<TourRelatedLink> relatedLinks;
    // "<server address>|<database>" of the server the SOP was pushed to or fetched
    // from (TourServerMatch); absent for tours that predate it.
    std::optional<QString> odooTourServer;

    // Steps are numbered 1, 2, 3… across the tour: by their shot's place in `shots`,
    // then by their place in `steps`. Steps of section shots and of shots that do not
    // exist take no number. Empty for a section or an unknown shot.
    QList<TourReportMarker> reportMarkers(const QString &shotId) const;

    // The positions in `steps` of the steps on the shot, ascending.
    QList<int> stepIndices(const QString &shotId) const;
    // The number of the step at `stepIndex` by the rule above; a step on no screenshot
    // gets the count of the steps that are on one (0 without screenshots).
    int displayNumber(int stepIndex) const;
    // The screenshot's place among the shots that are not sections, from 1; an id that
    // names no screenshot gets their count.
    int screenshotNumber(const QString &shotId) const;
    int screenshotCount() const;

    // Every screenshot waits for the personal-data check again; nothing else changes.
    void markPersonalDataCheckPending();

    friend bool operator==(const TourLocalMetadata &, const TourLocalMetadata &) = default;
    // Dates are read from property-list dates or from internet date-time text (the
    // JSON form), so one reader serves both containers.
    static TourLocalMetadata decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
