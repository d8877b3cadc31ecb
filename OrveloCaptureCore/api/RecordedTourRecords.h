#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

// Recorded tours: the server's copies of local SOPs, under
// /api/v1/orvelo_capture/recorded_tour.

// One row of the step list sent on create and update: a section heading
// (displayType "line_section") or a recorded step. Screenshots travel as Base64, as
// fingerprints of files uploaded beforehand, or as the attachment id of an image the
// server already holds.
struct RecordedTourStep
{
    std::optional<qint64> stepId;
    QString displayType;
    QString name;
    QString content;
    QString trigger;
    QString run;
    QString position;
    QString elementInfo;
    bool fragile = false;
    bool inModal = false;
    QString stepUrl;
    QString metaJson;
    QString appName;
    std::optional<QString> screenshotB64;
    std::optional<QString> reportImageB64;
    bool dirtyScreenshot = false;
    std::optional<qint64> screenshotStagingId;
    double markerX = 0; // percent of the width, from the left
    double markerY = 0; // percent of the height, from the top
    std::optional<QString> screenshotGroup;
    std::optional<qint64> screenshotAttachmentId;
    std::optional<QString> screenshotSha256;
    std::optional<QString> reportImageSha256;

    static inline const QString sectionDisplayType = QStringLiteral("line_section");

    static RecordedTourStep decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// The body of both create (POST recorded_tour) and update (POST recorded_tour/<id>);
// an update sends the whole tour again.
struct RecordedTourCreateRequest
{
    QString name;
    QString summary;
    QString description;
    std::optional<qint64> categoryId;
    QList<qint64> tagIds;
    QString url;
    QList<RecordedTourStep> steps;

    static RecordedTourCreateRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct RecordedTourCreateResponse
{
    qint64 tourId = 0;
    qint64 stepCount = 0;
    std::optional<QString> writeDate;

    static RecordedTourCreateResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// One row of the server's tour list. Missing fields read as the defaults below.
struct RecordedTourListItem
{
    qint64 id = 0;
    QString name;
    std::optional<QString> summary;
    qint64 stepCount = 0;
    std::optional<QString> categoryName;
    QStringList tagNames;
    QString writeDate;
    bool canDelete = true;

    static RecordedTourListItem decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct RecordedTourListResponse
{
    QList<RecordedTourListItem> tours;
    qint64 total = 0; // all pages together

    static RecordedTourListResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// One step of a fetched tour. Its screenshot is named by a server path (fetched with
// the raw download) and an attachment id, sent back while the image is unchanged.
struct RecordedTourFetchStep
{
    qint64 stepId = 0;
    qint64 sequence = 0;
    std::optional<QString> displayType;
    std::optional<QString> name;
    std::optional<QString> content;
    std::optional<QString> trigger;
    std::optional<QString> run;
    std::optional<QString> position;
    std::optional<QString> elementInfo;
    bool fragile = false;
    bool inModal = false;
    std::optional<QString> stepUrl;
    std::optional<QString> metaJson;
    std::optional<QString> appName;
    std::optional<QString> screenshotUrl;
    std::optional<qint64> screenshotId;
    std::optional<double> markerX;
    std::optional<double> markerY;

    static RecordedTourFetchStep decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// GET recorded_tour/<id>: one complete tour.
struct RecordedTourFetchResponse
{
    qint64 id = 0;
    QString name;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<qint64> categoryId;
    QList<qint64> tagIds;
    QString url;
    QList<RecordedTourFetchStep> steps;
    std::optional<QString> writeDate;

    static RecordedTourFetchResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// DELETE recorded_tour/<id>
struct RecordedTourDeleteResponse
{
    bool deleted = false;

    static RecordedTourDeleteResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
