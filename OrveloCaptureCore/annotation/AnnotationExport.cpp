#include "AnnotationExport.h"

#include "AnnotationDocument.h"
#include "AnnotationRenderer.h"
#include "platform/HeicEncoder.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

const QStringList imageExtensions = {
    QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"),
    QStringLiteral("pdf"), QStringLiteral("svg"), QStringLiteral("tiff"), QStringLiteral("heic"),
};

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw AnnotationExportError(
        QStringLiteral("“%1” could not be written: %2").arg(fileName(path), reason));
}

// Streams into a temporary file next to `path` that replaces it only when complete.
class AtomicTarget
{
public:
    explicit AtomicTarget(const QString &path) : m_path(path), m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            fail(m_path, m_file.errorString());
    }
    QIODevice *device() { return &m_file; }
    void write(const QByteArray &bytes)
    {
        if (m_file.write(bytes) != bytes.size())
            fail(m_path, m_file.errorString());
    }
    void commit()
    {
        if (!m_file.commit())
            fail(m_path, m_file.errorString());
    }

private:
    QString m_path;
    QSaveFile m_file;
};

QByteArray encodeRaster(const QImage &image, const AnnotationExport::RasterFormat &format,
                        const QString &path)
{
    if (format.format == "heic") {
        try {
            return encodeHeic(image, format.quality);
        } catch (const HeicEncodeError &error) {
            fail(path, error.userFacingMessage());
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format.format);
    if (format.quality >= 0)
        writer.setQuality(format.quality);
    // JPEG has no transparency: flatten onto white rather than black.
    QImage source = image;
    if (format.format == "jpeg" && image.hasAlphaChannel()) {
        source = QImage(image.size(), QImage::Format_RGB32);
        source.fill(Qt::white);
        QPainter painter(&source);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(source))
        fail(path, writer.errorString());
    return bytes;
}

void writePdf(const QImage &image, const QString &path)
{
    AtomicTarget target(path);
    {
        // One point per pixel: the page is as many points as the image has pixels.
        QPdfWriter pdf(target.device());
        pdf.setResolution(72);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!pdf.setPageSize(QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point,
                                       QString(), QPageSize::ExactMatch)))
            fail(path, QStringLiteral("the page size is not supported"));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&pdf);
        if (!painter.isActive())
            fail(path, QStringLiteral("the PDF could not be started"));
        // Lines and text stay sharp: the page image is stored losslessly, never as JPEG.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
        painter.end();
    }
    target.commit();
}

} // namespace

bool AnnotationExport::isImageExtension(const QString &extension)
{
    return imageExtensions.contains(extension.toLower());
}

AnnotationExport::RasterFormat AnnotationExport::rasterFormat(const QString &extension)
{
    const QString e = extension.toLower();
    if (e == u"jpg" || e == u"jpeg")
        return {"jpeg", 92};
    if (e == u"heic")
        return {"heic", 92};
    if (e == u"webp")
        return {"webp", 90};
    if (e == u"tiff")
        return {"tiff", -1};
    return {"png", -1};
}

QString AnnotationExport::orvCapPathFor(const QString &path)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    const auto stripExtension = [](QString &n) {
        const qsizetype dot = n.lastIndexOf(u'.');
        if (dot > 0)
            n.truncate(dot);
    };
    const auto extension = [](const QString &n) {
        const qsizetype dot = n.lastIndexOf(u'.');
        return dot > 0 ? n.mid(dot + 1).toLower() : QString();
    };
    stripExtension(name);
    if (extension(name) == u"orvcap")
        stripExtension(name);
    const QString folder = info.path();
    return (folder == u"." && !path.startsWith(u"./") ? QString() : folder + u'/') + name +
           QStringLiteral(".orvcap");
}

QByteArray AnnotationExport::svgText(const QImage &image)
{
    const std::optional<QByteArray> png = AnnotationDocument::encodePNG(image);
    if (!png)
        throw AnnotationExportError(QStringLiteral("The image could not be encoded as PNG."));
    const QByteArray w = QByteArray::number(image.width());
    const QByteArray h = QByteArray::number(image.height());
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\">\n  <image href=\"data:image/png;base64," + png->toBase64() + "\" width=\"" + w +
           "\" height=\"" + h + "\"/>\n</svg>";
}

void AnnotationExport::writeImage(const QImage &image, const QString &path)
{
    if (image.isNull())
        fail(path, QStringLiteral("there is no image to write"));
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"pdf") {
        writePdf(image, path);
        return;
    }
    QByteArray bytes;
    if (extension == u"svg") {
        try {
            bytes = svgText(image);
        } catch (const AnnotationExportError &error) {
            fail(path, error.userFacingMessage());
        }
    } else {
        bytes = encodeRaster(image, rasterFormat(extension), path);
    }
    AtomicTarget target(path);
    target.write(bytes);
    target.commit();
}

QString AnnotationExport::exportDocument(const AnnotationDocument &document, const QString &path)
{
    if (isImageExtension(QFileInfo(path).suffix())) {
        const QImage image = AnnotationRenderer::render(document);
        if (image.isNull())
            throw AnnotationExportError(
                QStringLiteral("The annotated image could not be drawn, so nothing was written."));
        writeImage(image, path);
        return path;
    }
    const QString target = orvCapPathFor(path);
    document.saveAsOrvCap(target);
    return target;
}

void AnnotationExport::copyImageToClipboard(const QImage &image)
{
    const std::optional<QByteArray> png =
        image.isNull() ? std::nullopt : AnnotationDocument::encodePNG(image);
    if (!png)
        throw AnnotationExportError(
            QStringLiteral("The image could not be encoded, so the clipboard was left as it was."));
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), *png);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}
