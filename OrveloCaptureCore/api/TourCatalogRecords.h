#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QHashFunctions>
#include <QList>
#include <QString>

// The server's SOP categories and tags (/api/v1/orvelo_capture/tour_category and
// tour_tag), also kept as cached JSON arrays in the user defaults.

// A category; without a parent it is a root of the tree. A "parent_id" of any other
// kind than an integer (the server writes false for none) reads as no parent.
struct TourCategory
{
    qint64 id = 0;
    QString name;
    std::optional<qint64> parentId;

    static TourCategory decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct TourCategoryListResponse
{
    QList<TourCategory> categories;

    static TourCategoryListResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// A tag with its colour; a missing or malformed "color" reads as the default.
struct TourTagOption
{
    static inline const QString defaultColor = QStringLiteral("#54C4FC");

    qint64 id = 0;
    QString name;
    QString color = defaultColor;

    static TourTagOption decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const TourTagOption &other) const;
};

size_t qHash(const TourTagOption &tag, size_t seed = 0);

struct TourTagListResponse
{
    QList<TourTagOption> tags;

    static TourTagListResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// POST tour_tag; the answer is the new TourTagOption itself.
struct TourTagCreateRequest
{
    QString name;

    static TourTagCreateRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
