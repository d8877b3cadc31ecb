#pragma once

#include "foundation/OrveloError.h"
#include "tours/TourLocalMetadata.h"

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>

// Why a tour document cannot be opened. The message is what the user sees.
class OrvTourIOError : public OrveloError
{
public:
    enum class Kind {
        // Written by a newer version of the application.
        UnsupportedVersion,
        // The tour id is not a UUID, or a shot id could name a path.
        InvalidIdentifier,
    };

    static OrvTourIOError unsupportedVersion(qint64 version);
    static OrvTourIOError invalidIdentifier();

    Kind kind() const { return m_kind; }
    std::optional<qint64> version() const { return m_version; }

private:
    OrvTourIOError(Kind kind, QString message, std::optional<qint64> version);

    Kind m_kind;
    std::optional<qint64> m_version;
};

// The portable ".orvtour" file: a binary property list whose root dictionary holds
// "version", "metadata" (the tour record, dates as property-list dates) and the bytes
// of every file of the working folder by shot id: "originals", "annotated",
// "annotationStates" and, when there is one, "reportImages". Images are kept exactly
// as stored, never decoded.
//
// A document comes from outside: decoding refuses one above maxBytes, a newer format,
// and a record whose identifiers could name a path (the tour id must be a UUID; every
// shot id must pass isValidShotId) before anything uses them. An image entry whose
// name fails isValidShotId names no screenshot: it is dropped with a log line.
struct OrvTourDocument
{
    static constexpr qint64 currentVersion = 1;
    static constexpr qsizetype maxBytes = qsizetype(2) * 1024 * 1024 * 1024;
    static inline const QString fileExtension = QStringLiteral("orvtour");

    qint64 version = currentVersion;
    TourLocalMetadata metadata;
    QMap<QString, QByteArray> originals;
    QMap<QString, QByteArray> annotated;
    QMap<QString, QByteArray> annotationStates;
    std::optional<QMap<QString, QByteArray>> reportImages;

    QByteArray encode() const;
    // Throws OrvTourIOError, PropertyListError or DecodingError.
    static OrvTourDocument decode(const QByteArray &bytes);

    friend bool operator==(const OrvTourDocument &, const OrvTourDocument &) = default;
};

// The version and record of a document, read without the images.
struct OrvTourHeader
{
    qint64 version = 0;
    TourLocalMetadata metadata;

    // Throws PropertyListError or DecodingError; a newer version is not refused here
    // (the library lists only what it can open).
    static OrvTourHeader decode(const QByteArray &bytes);
    static OrvTourHeader read(const QString &path);
};

// Throws OrvTourIOError::invalidIdentifier unless the record's tour id is a UUID and
// every shot id it names is safe as a file stem.
void checkTourIdentifiers(const TourLocalMetadata &metadata);
