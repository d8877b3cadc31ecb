#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QList>
#include <QString>

// The records of the server's construction-drawings API ("/api/v1/doc_control"). JSON
// keys are the server's snake_case ones.
//
// Most text fields of a sheet are "loose": a string is taken as it is, an integer as
// its decimal text, another number as its shortest round-trip text, and true, false,
// null or a missing key as the empty text. An object or an array fails the sheet with
// a DecodingError naming the key path ("Expected text"), and a failing sheet fails the
// list that holds it.

// One sheet revision of a project's current set.
struct DrawingSheet
{
    qint64 sheetRevisionId = 0; // required integer
    QString documentNumber;
    QString sheetNo;
    QString revision;
    QString title;
    QString sha256;         // hex digest of the file; empty when there is no file
    qint64 size = 0;        // 0 when missing or not an integer
    QString updatedAt;      // the server's text, never parsed
    QString downloadUrl;    // a server path or an absolute http(s) URL; empty without a file
    QString viewerPath;     // required string
    std::optional<QString> discipline; // absent when empty or unreadable
    std::optional<bool> superseded;    // absent unless a boolean

    qint64 id() const { return sheetRevisionId; }
    // Both a digest and a download address: there is a file to fetch and keep.
    bool hasFile() const { return !sha256.isEmpty() && !downloadUrl.isEmpty(); }
    // "A-101", or "A-101 · 2" with a sheet number.
    QString displayNumber() const;

    static DrawingSheet decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    friend bool operator==(const DrawingSheet &, const DrawingSheet &) = default;
};

struct DrawingProject
{
    qint64 id = 0;
    QString name;
    std::optional<QString> dcCode;      // absent unless a string
    std::optional<qint64> sheetCount;   // absent unless an integer
    std::optional<QString> updatedAt;   // absent unless a string

    static DrawingProject decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    friend bool operator==(const DrawingProject &, const DrawingProject &) = default;
};

// GET projects. One project that fails fails the whole answer.
struct DrawingProjectsResponse
{
    QList<DrawingProject> projects;

    static DrawingProjectsResponse decode(const RecordReader &r);
};

// One page, or the merged whole, of a project's current drawing set.
struct CurrentSetResponse
{
    qint64 projectId = 0;
    QString generatedAt;             // required string, kept as text
    QList<DrawingSheet> sheets;      // one failing sheet fails the page
    std::optional<qint64> total;     // sheets of the whole set; another type fails the page

    static CurrentSetResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    friend bool operator==(const CurrentSetResponse &, const CurrentSetResponse &) = default;
};

// What changed in a project's current set since a time. A list, or any sheet in it,
// that fails to decode reads as empty; the other fields are still read.
struct DrawingChangesResponse
{
    struct Superseded
    {
        qint64 sheetRevisionId = 0;
        std::optional<qint64> supersededBy; // another type fails the entry

        static Superseded decode(const RecordReader &r);
        friend bool operator==(const Superseded &, const Superseded &) = default;
    };

    qint64 projectId = 0;
    std::optional<QString> generatedAt; // absent unless a string
    QList<DrawingSheet> added;
    QList<Superseded> superseded;

    static DrawingChangesResponse decode(const RecordReader &r);
    friend bool operator==(const DrawingChangesResponse &, const DrawingChangesResponse &) = default;
};
