#pragma once

#include "foundation/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The daily report API's requests and answers. The server sends an empty text or
// many-to-one field as false and a filled many-to-one as [id, name]; the two readers
// below turn these shapes into plain optionals, so nothing past decoding sees them.

// Absent for a missing key, null, a boolean, an empty array or an array whose first
// element is not an integer; the integer itself or an array's first element otherwise.
// Anything else throws "Expected a record id, [id, name] or false".
std::optional<qint64> decodeOdooId(const RecordReader &r, QStringView key);

// Absent for a missing key, null or a boolean; a string as it is, also when empty.
// Anything else throws "Expected text or false".
std::optional<QString> decodeOdooString(const RecordReader &r, QStringView key);

struct DcrSite
{
    qint64 id = 0;
    QString name;

    static DcrSite decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const DcrSite &) const = default;
};

struct DcrCategory
{
    qint64 id = 0;
    QString name;
    QString completeName;
    std::optional<qint64> parentId;

    static DcrCategory decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const DcrCategory &) const = default;
};

struct DcrContextResponse
{
    QList<DcrSite> sites;
    QList<DcrCategory> categories;

    static DcrContextResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct DcrLineDTO
{
    qint64 id = 0;
    QString title;
    std::optional<QString> description;
    QString activityType;
    std::optional<qint64> categoryId;
    qint64 sequence = 0;
    std::optional<QString> clientUuid;

    static DcrLineDTO decode(const RecordReader &r);
    bool operator==(const DcrLineDTO &) const = default;
};

struct DcrDetailDTO
{
    qint64 id = 0;
    QString state;
    qint64 siteId = 0;
    QString detailDate;
    QList<DcrLineDTO> lines;

    static DcrDetailDTO decode(const RecordReader &r);
};

// The answer of the today call and of detail create.
struct DcrTodayResponse
{
    std::optional<qint64> reportId;
    DcrDetailDTO detail;

    static DcrTodayResponse decode(const RecordReader &r);
};

struct DcrLineAddResponse
{
    qint64 lineId = 0;
    std::optional<QString> clientUuid;
    // The server already held a line with the sent client_uuid; lineId is that line.
    bool duplicate = false;

    static DcrLineAddResponse decode(const RecordReader &r);
};

struct DcrLineUpdateResponse
{
    qint64 lineId = 0;
    QStringList updated;

    static DcrLineUpdateResponse decode(const RecordReader &r);
};

struct DcrPhotoUploadResponse
{
    qint64 attachmentId = 0;

    static DcrPhotoUploadResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct DcrSubmitResponse
{
    QString state;

    static DcrSubmitResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct DcrDetailCreateRequest
{
    qint64 siteId = 0;
    QString detailDate; // yyyy-MM-dd

    static DcrDetailCreateRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct DcrLineAddRequest
{
    qint64 detailId = 0;
    QString title;
    QString description; // HTML fragment as stored locally
    QString activityType; // "today" or "planned"
    std::optional<qint64> categoryId;
    qint64 sequence = 0;
    std::optional<QString> clientUuid;

    void encode(RecordWriter &w) const;
};

// Every editable field of a line; a line without category sends category_id null,
// which clears it on the server.
struct DcrLineUpdateRequest
{
    qint64 lineId = 0;
    QString title;
    QString description;
    QString activityType;
    std::optional<qint64> categoryId;

    void encode(RecordWriter &w) const;
};

struct DcrPhotoUploadRequest
{
    qint64 detailId = 0;
    QString filename;
    QString data; // the whole file, standard Base64 without line breaks
    QString mimetype;
    std::optional<QString> clientUuid;

    static DcrPhotoUploadRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct DcrSubmitRequest
{
    qint64 detailId = 0;

    static DcrSubmitRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
