#include "OrvCapSummary.h"

#include "OrvCapDocument.h"
#include "OrvCapIOError.h"
#include "foundation/BinaryPropertyListRootValues.h"
#include "foundation/PropertyList.h"

#include <QFile>

#include <algorithm>

std::optional<OrvCapSummary> OrvCapSummary::read(const QString &path)
{
    {
        QFile file(path);
        OrvCapDocument::openForReading(file);
        if (file.read(6) != "bplist")
            return std::nullopt;
    }
    // The bounds of a full load: payload up to the largest file accepted.
    BinaryPropertyListLimits limits;
    limits.maxPayloadBytes = std::max<std::uint64_t>(limits.maxPayloadBytes, OrvCapDocument::maxFileBytes);
    static const QString versionKey = QStringLiteral("version");
    static const QString annotationsKey = QStringLiteral("annotations");
    OrvCapSummary summary;
    try {
        const RecordReader root(readBinaryPropertyListFileRootValues(path, {versionKey, annotationsKey}, limits));
        summary.version = root.required<qint64>(versionKey);
        const QList<AnnotationDTO> annotations = root.required<QList<AnnotationDTO>>(annotationsKey);
        summary.hasMarks = std::any_of(annotations.cbegin(), annotations.cend(), [](const AnnotationDTO &dto) {
            return dto.shape.kind != AnnotationShape::Kind::Crop;
        });
    } catch (const PropertyListError &error) {
        throw OrvCapIOError::damagedDocument(error.userFacingMessage());
    } catch (const DecodingError &error) {
        throw OrvCapIOError::damagedDocument(error.userFacingMessage());
    }
    if (summary.version > OrvCapDocument::currentVersion)
        throw OrvCapIOError::unsupportedVersion(summary.version);
    return summary;
}
