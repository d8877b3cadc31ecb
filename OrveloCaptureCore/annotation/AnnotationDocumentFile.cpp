// The ".orvcap" file of AnnotationDocument: writing, reading and PNG encoding.

#include "AnnotationDocument.h"
#include "OrvCapDocument.h"
#include "OrvCapIOError.h"
#include "foundation/AtomicFile.h"

#include <mutex>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace {

// Qt refuses to decode images above a process-wide allocation limit (128 MB by
// default, less than one 8K screenshot). It is raised once to cover the largest base
// image the reader accepts; that bound is checked per file before decoding.
void ensureImageAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int neededMegabytes = int(OrvCapDocument::maxBasePixels * 4 / (1024 * 1024)) + 16;
        const int current = QImageReader::allocationLimit();
        if (current != 0 && current < neededMegabytes)
            QImageReader::setAllocationLimit(neededMegabytes);
    });
}

} // namespace

QImage AnnotationDocument::decodeImage(const QByteArray &bytes)
{
    ensureImageAllocationLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        throw OrvCapIOError::cannotDecodeImage();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The stored pixels are the image's pixel space; an orientation tag must not turn it.
    reader.setAutoTransform(false);
    const QSize announced = reader.size();
    if (announced.isValid() &&
        qint64(announced.width()) * qint64(announced.height()) > OrvCapDocument::maxBasePixels)
        throw OrvCapIOError::tooLarge(QStringLiteral("The file's base image"));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw OrvCapIOError::cannotDecodeImage();
    if (qint64(image.width()) * qint64(image.height()) > OrvCapDocument::maxBasePixels)
        throw OrvCapIOError::tooLarge(QStringLiteral("The file's base image"));
    return image;
}

std::optional<QByteArray> AnnotationDocument::encodePNG(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

void AnnotationDocument::saveAsOrvCap(const QString &path, const std::optional<QByteArray> &basePNG) const
{
    const QByteArray bytes = encodeOrvCap(basePNG);

    // Saving never creates folders: a missing one is the caller's mistake to report.
    const QFileInfo info(path);
    if (!info.absoluteDir().exists()) {
        throw FileWriteError(QStringLiteral("Could not write %1: the folder %2 does not exist.")
                                 .arg(path, info.absolutePath()));
    }
    writeFileAtomically(path, bytes,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
}

std::unique_ptr<AnnotationDocument> AnnotationDocument::loadOrvCap(const QString &path)
{
    QFile file(path);
    OrvCapDocument::openForReading(file);
    // Read one byte past the bound: the size may change between the check and the read.
    const QByteArray bytes = file.read(OrvCapDocument::maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw OrvCapIOError::cannotReadFile(path, file.errorString());
    return decodeOrvCap(bytes);
}

std::unique_ptr<AnnotationDocument> AnnotationDocument::decodeOrvCap(const QByteArray &bytes)
{
    const OrvCapDocument stored = OrvCapDocument::fromPropertyList(bytes);
    // Compared only after the whole document decoded, so a newer file this reader
    // cannot even parse reports the parse error.
    if (stored.version > OrvCapDocument::currentVersion)
        throw OrvCapIOError::unsupportedVersion(stored.version);

    auto document = std::make_unique<AnnotationDocument>(decodeImage(stored.baseImagePNG));
    QList<Annotation> annotations;
    annotations.reserve(stored.annotations.size());
    bool hasCrop = false;
    for (const AnnotationDTO &dto : stored.annotations) {
        annotations.append(dto.toAnnotation());
        hasCrop = hasCrop || dto.shape.kind == AnnotationShape::Kind::Crop;
    }
    document->setAnnotations(std::move(annotations));
    document->setCropApplied(hasCrop);
    return document;
}

QByteArray AnnotationDocument::encodeOrvCap(const std::optional<QByteArray> &basePNG) const
{
    // One copy of the list at the start: later edits do not reach these bytes.
    const QList<Annotation> annotations = m_annotations;
    const std::optional<QByteArray> png = basePNG ? basePNG : encodePNG(m_baseImage);
    if (!png)
        throw OrvCapIOError::cannotEncodeImage();
    OrvCapDocument stored;
    stored.baseImagePNG = *png;
    stored.annotations.reserve(annotations.size());
    for (const Annotation &annotation : annotations)
        stored.annotations.append(AnnotationDTO::from(annotation));
    return stored.toPropertyList();
}
