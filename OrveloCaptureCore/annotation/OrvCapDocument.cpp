#include "OrvCapDocument.h"

#include "OrvCapIOError.h"
#include "foundation/PropertyList.h"


namespace {

// An XML property list must be well-formed XML within the nesting bound before the
// parser, which recurses per level and trusts its input more, sees it.
} // namespace

AnnotationDTO AnnotationDTO::from(const Annotation &annotation)
{
    return {annotation.id, ShapeDTO::from(annotation.shape),
            annotation.autoDetected ? std::optional(true) : std::nullopt,
            annotation.isRedaction ? std::optional(true) : std::nullopt};
}

Annotation AnnotationDTO::toAnnotation() const
{
    return Annotation{id, shape.toShape(), autoDetected.value_or(false), redaction.value_or(false)};
}

AnnotationDTO AnnotationDTO::decode(const RecordReader &r)
{
    // Only the 36-character hyphenated form is an identifier; QUuid alone would also
    // take braces.
    const QString text = r.required<QString>(u"id");
    const QUuid id = QUuid::fromString(text);
    const bool isNil = text == QStringLiteral("00000000-0000-0000-0000-000000000000");
    if (text.size() != 36 || (id.isNull() && !isNil)) {
        throw DecodingError(
            QStringLiteral("The value for key \"%1\" is not a valid UUID.")
                .arg(r.path().isEmpty() ? QStringLiteral("id") : r.path() + QStringLiteral(".id")));
    }
    return {id, r.required<ShapeDTO>(u"shape"), r.optional<bool>(u"autoDetected"),
            r.optional<bool>(u"redaction")};
}

void AnnotationDTO::encode(RecordWriter &w) const
{
    w.set(u"id", id.toString(QUuid::WithoutBraces).toUpper());
    w.set(u"shape", shape);
    w.setIfPresent(u"autoDetected", autoDetected);
    w.setIfPresent(u"redaction", redaction);
}

OrvCapDocument OrvCapDocument::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"version"), r.required<QByteArray>(u"baseImagePNG"),
            r.required<QList<AnnotationDTO>>(u"annotations")};
}

void OrvCapDocument::encode(RecordWriter &w) const
{
    w.set(u"version", version);
    w.set(u"baseImagePNG", baseImagePNG);
    w.set(u"annotations", annotations);
}

QByteArray OrvCapDocument::toPropertyList() const
{
    RecordWriter writer;
    encode(writer);
    return encodeBinaryPropertyList(writer.map());
}

void OrvCapDocument::openForReading(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw OrvCapIOError::cannotReadFile(file.fileName(), file.errorString());
    if (file.size() > maxFileBytes)
        throw OrvCapIOError::tooLarge(QStringLiteral("The file"));
}

OrvCapDocument OrvCapDocument::fromPropertyList(const QByteArray &bytes)
{
    if (bytes.size() > maxFileBytes)
        throw OrvCapIOError::tooLarge(QStringLiteral("The file"));
    try {
        return decode(RecordReader(decodePropertyList(bytes, maxFileBytes)));
    } catch (const PropertyListError &error) {
        throw OrvCapIOError::damagedDocument(error.userFacingMessage());
    } catch (const DecodingError &error) {
        throw OrvCapIOError::damagedDocument(error.userFacingMessage());
    }
}
