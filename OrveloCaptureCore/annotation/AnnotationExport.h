#pragma once

#include "foundation/OrveloError.h"

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

class AnnotationDocument;

// Why an export, a save-as or a copy of the annotated image failed; shown to the user
// in the alert of the failed action.
class AnnotationExportError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The editor's file outputs: the flattened image as PNG, JPEG, HEIC, WebP, TIFF, PDF or
// SVG, chosen by the extension of the file name, or the editable ".orvcap" document
// for any other name; and the flattened image on the clipboard. Every write replaces
// the destination atomically, so a failed export leaves an existing file as it was.
// Failures throw AnnotationExportError (or the document's own file errors).
class AnnotationExport
{
public:
    // A raster format: the Qt image format name ("heic" goes through libheif) and the
    // quality 0...100, or -1 for the writer's default (lossless formats).
    struct RasterFormat
    {
        QByteArray format;
        int quality = -1;
        friend bool operator==(const RasterFormat &, const RasterFormat &) = default;
    };

    // True for "png", "jpg", "jpeg", "webp", "pdf", "svg", "tiff" and "heic" in any
    // letter case ("tif" is not one of them).
    static bool isImageExtension(const QString &extension);
    // The raster format for a lower-case extension; PNG for any unknown one.
    static RasterFormat rasterFormat(const QString &extension);
    // Where a document chosen under `path` is saved: the path with its extension (and
    // an "orvcap" before it) replaced by ".orvcap".
    static QString orvCapPathFor(const QString &path);

    // Writes the document to `path` as its extension says: a flattened image for the
    // image extensions, else the ".orvcap" document at orvCapPathFor(path). Returns the
    // path written.
    static QString exportDocument(const AnnotationDocument &document, const QString &path);
    // Writes a flattened image in the format the path's extension names.
    static void writeImage(const QImage &image, const QString &path);
    // The SVG text that wraps the image as an embedded PNG.
    static QByteArray svgText(const QImage &image);

    // Puts the image on the clipboard as its only item, in PNG. Throws when the image
    // cannot be encoded; the clipboard is then left as it was.
    static void copyImageToClipboard(const QImage &image);
};
