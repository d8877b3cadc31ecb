#include "tours/OrvTourDocument.h"

#include "foundation/BinaryPropertyListCheck.h"
#include "foundation/BinaryPropertyListRootValues.h"
#include "foundation/PropertyList.h"
#include "tours/ShotId.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

Q_LOGGING_CATEGORY(lcTourDocument, "com.orvelo.capture.OrvTourDocument")

namespace {

const QString versionKey = QStringLiteral("version");
const QString metadataKey = QStringLiteral("metadata");
const QString originalsKey = QStringLiteral("originals");
const QString annotatedKey = QStringLiteral("annotated");
const QString statesKey = QStringLiteral("annotationStates");
const QString reportKey = QStringLiteral("reportImages");

// A document of images: its data may be as large as the file.
BinaryPropertyListLimits documentLimits()
{
    BinaryPropertyListLimits limits;
    limits.maxPayloadBytes = std::uint64_t(OrvTourDocument::maxBytes);
    return limits;
}

QVariantMap dataMap(const QMap<QString, QByteArray> &files)
{
    QVariantMap map;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QMap<QString, QByteArray> filesOf(const QVariant &value, const QString &key)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        throw DecodingError(
            QStringLiteral("The value for key \"%1\" is not a dictionary.").arg(key));
    QMap<QString, QByteArray> files;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::QByteArray)
            throw DecodingError(
                QStringLiteral("The value for key \"%1.%2\" is not data.").arg(key, it.key()));
        files.insert(it.key(), it.value().toByteArray());
    }
    return files;
}

qint64 versionOf(const QVariantMap &root)
{
    const QVariant value = root.value(versionKey);
    const int type = value.metaType().id();
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong)
        throw DecodingError(QStringLiteral("Missing value for key \"version\"."));
    return value.toLongLong();
}

TourLocalMetadata metadataOf(const QVariantMap &root)
{
    if (!root.contains(metadataKey))
        throw DecodingError(QStringLiteral("Missing value for key \"metadata\"."));
    return TourLocalMetadata::decode(RecordReader(root.value(metadataKey), metadataKey));
}

// An entry whose name is no shot id belongs to no screenshot (a stray file an older
// version packed): it is dropped, never written, and the rest of the document opens.
void dropUnknownKeys(QMap<QString, QByteArray> &files, const QString &key)
{
    files.removeIf([&key](const auto &entry) {
        if (isValidShotId(entry.key()))
            return false;
        qCWarning(lcTourDocument, "Skipping the entry \"%s\" of \"%s\": it names no screenshot",
                  qUtf8Printable(entry.key()), qUtf8Printable(key));
        return true;
    });
}

} // namespace

OrvTourIOError::OrvTourIOError(Kind kind, QString message, std::optional<qint64> version)
    : OrveloError(std::move(message)), m_kind(kind), m_version(version)
{
}

OrvTourIOError OrvTourIOError::unsupportedVersion(qint64 version)
{
    return OrvTourIOError(
        Kind::UnsupportedVersion,
        QStringLiteral(
            "This file uses a newer format (version %1). Please update the app to open it.")
            .arg(version),
        version);
}

OrvTourIOError OrvTourIOError::invalidIdentifier()
{
    return OrvTourIOError(
        Kind::InvalidIdentifier,
        QStringLiteral("This file contains an invalid tour or screenshot identifier."),
        std::nullopt);
}

void checkTourIdentifiers(const TourLocalMetadata &metadata)
{
    // The tour id names the working folder and shot ids name files in it: "incoming"
    // or "../x" would reach outside.
    if (metadata.id.size() != 36 || QUuid::fromString(metadata.id).isNull())
        throw OrvTourIOError::invalidIdentifier();
    for (const TourShot &shot : metadata.shots) {
        if (!isValidShotId(shot.id))
            throw OrvTourIOError::invalidIdentifier();
    }
    for (const TourLocalStep &step : metadata.steps) {
        if (!step.shotId.isEmpty() && !isValidShotId(step.shotId))
            throw OrvTourIOError::invalidIdentifier();
    }
}

QByteArray OrvTourDocument::encode() const
{
    RecordWriter record;
    metadata.encode(record);
    QVariantMap root;
    root.insert(versionKey, qlonglong(version));
    root.insert(metadataKey, record.map());
    root.insert(originalsKey, dataMap(originals));
    root.insert(annotatedKey, dataMap(annotated));
    root.insert(statesKey, dataMap(annotationStates));
    if (reportImages)
        root.insert(reportKey, dataMap(*reportImages));
    return encodeBinaryPropertyList(root);
}

OrvTourDocument OrvTourDocument::decode(const QByteArray &bytes)
{
    if (bytes.size() > maxBytes)
        throw DecodingError(QStringLiteral("The file is larger than a tour document may be."));
    // The version comes first, so that a newer format is named as such rather than
    // failing on a record this version cannot read.
    const QVariantMap head =
        readBinaryPropertyListRootValues(bytes, {versionKey}, documentLimits());
    const qint64 version = versionOf(head);
    if (version > currentVersion)
        throw OrvTourIOError::unsupportedVersion(version);

    const QVariant tree = decodePropertyList(bytes, maxBytes, documentLimits());
    if (tree.metaType().id() != QMetaType::QVariantMap)
        throw DecodingError(QStringLiteral("The file is not a tour document."));
    const QVariantMap root = tree.toMap();
    OrvTourDocument document;
    document.version = version;
    document.metadata = metadataOf(root);
    for (const QString &key : {originalsKey, annotatedKey, statesKey}) {
        if (!root.contains(key))
            throw DecodingError(QStringLiteral("Missing value for key \"%1\".").arg(key));
    }
    document.originals = filesOf(root.value(originalsKey), originalsKey);
    document.annotated = filesOf(root.value(annotatedKey), annotatedKey);
    document.annotationStates = filesOf(root.value(statesKey), statesKey);
    if (root.contains(reportKey))
        document.reportImages = filesOf(root.value(reportKey), reportKey);

    checkTourIdentifiers(document.metadata);
    dropUnknownKeys(document.originals, originalsKey);
    dropUnknownKeys(document.annotated, annotatedKey);
    dropUnknownKeys(document.annotationStates, statesKey);
    if (document.reportImages)
        dropUnknownKeys(*document.reportImages, reportKey);
    return document;
}

OrvTourHeader OrvTourHeader::decode(const QByteArray &bytes)
{
    const QVariantMap root =
        readBinaryPropertyListRootValues(bytes, {versionKey, metadataKey}, documentLimits());
    return {versionOf(root), metadataOf(root)};
}

OrvTourHeader OrvTourHeader::read(const QString &path)
{
    // A pipe or a device named "*.orvtour" would block the open or never end.
    if (!QFileInfo(path).isFile())
        throw PropertyListError(
            QStringLiteral("Could not read %1: it is not a regular file.").arg(path));
    const QVariantMap root =
        readBinaryPropertyListFileRootValues(path, {versionKey, metadataKey}, documentLimits());
    return {versionOf(root), metadataOf(root)};
}
