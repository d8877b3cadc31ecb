#pragma once

#include "Annotation.h"
#include "foundation/RecordCodec.h"

#include <optional>
#include <variant>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QUuid>

// The stored form of an ".orvcap" document: one binary property list with the keys
// below. Every coordinate, size, width, radius, font size and colour component is a
// real; "version" and a step's "number" are integers. These plain records are what
// the file holds; AnnotationDocument converts them to and from its model. They are
// public because other readers (the tour privacy check) inspect them directly.

struct PointDTO
{
    double x = 0;
    double y = 0;

    static PointDTO from(QPointF point) { return {point.x(), point.y()}; }
    QPointF toPoint() const { return QPointF(x, y); }
    static PointDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// Written standardized: the smaller corner and a non-negative width and height.
struct RectDTO
{
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    static RectDTO from(const QRectF &rect);
    QRectF toRect() const { return QRectF(x, y, w, h); }
    static RectDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// sRGB components. A colour with no sRGB form (an invalid QColor) is stored as opaque
// black; components read from a file are limited to 0...1.
struct ColorDTO
{
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static ColorDTO from(const QColor &color);
    QColor toColor() const;
    static ColorDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// Payloads; kinds with the same labels share one record.
struct PolylineDTO // "stroke", "highlighter"
{
    QList<PointDTO> points;
    ColorDTO color;
    double width = 0;
    static PolylineDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct SegmentDTO // "arrow", "line"
{
    PointDTO from;
    PointDTO to;
    ColorDTO color;
    double width = 0;
    static SegmentDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct TextDTO // "text"; "width" may be absent on reading
{
    QString content;
    PointDTO origin;
    ColorDTO color;
    double fontSize = 0;
    std::optional<double> width;
    static TextDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct NumberedStepDTO // "numberedStep"
{
    int number = 0;
    PointDTO center;
    double radius = 0;
    ColorDTO color;
    static NumberedStepDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct BlurRectDTO // "blurRect"
{
    RectDTO rect;
    double radius = 0;
    static BlurRectDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct SpotlightDTO // "spotlight"
{
    PointDTO center;
    double radius = 0;
    static SpotlightDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct OutlineDTO // "rect", "ellipse"
{
    RectDTO rect;
    ColorDTO color;
    double width = 0;
    static OutlineDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct FillDTO // "filledRect", "filledEllipse"
{
    RectDTO rect;
    ColorDTO color;
    static FillDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct RedactStrokeDTO // "redactStroke"
{
    QList<PointDTO> points;
    double width = 0;
    static RedactStrokeDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct CalloutDTO // "callout"; "filled" may be absent on reading
{
    RectDTO bubble;
    PointDTO tip;
    QString content;
    ColorDTO color;
    double fontSize = 0;
    std::optional<bool> filled;
    static CalloutDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
struct CropDTO // "crop"
{
    RectDTO rect;
    static CropDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// A dictionary with exactly one known kind key, whose value is that kind's payload.
// Unknown keys beside it are ignored.
struct ShapeDTO
{
    using Payload =
        std::variant<PolylineDTO, SegmentDTO, TextDTO, NumberedStepDTO, BlurRectDTO, SpotlightDTO,
                     OutlineDTO, FillDTO, RedactStrokeDTO, CalloutDTO, CropDTO>;
    AnnotationShape::Kind kind = AnnotationShape::Kind::Crop;
    Payload payload = CropDTO{};

    static ShapeDTO from(const AnnotationShape &shape);
    // A text without a stored width gets the width of its unwrapped content; every
    // text box is at least 24 wide.
    AnnotationShape toShape() const;
    static ShapeDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// "id" is written as upper-case UUID text and read in either case; the two flags are
// written only when true.
struct AnnotationDTO
{
    QUuid id;
    ShapeDTO shape;
    std::optional<bool> autoDetected;
    std::optional<bool> redaction;

    static AnnotationDTO from(const Annotation &annotation);
    Annotation toAnnotation() const;
    static AnnotationDTO decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct OrvCapDocument
{
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QByteArray baseImagePNG;
    QList<AnnotationDTO> annotations;

    static OrvCapDocument decode(const RecordReader &r);
    void encode(RecordWriter &w) const;

    // The file's bytes: a binary property list.
    QByteArray toPropertyList() const;
    // Reads a binary or XML property list without looking at the version. Throws
    // OrvCapIOError (damaged or too large) for anything that is not a well-formed
    // document within the reader's bounds.
    static OrvCapDocument fromPropertyList(const QByteArray &bytes);
    // Opens `file` for reading a document from it; throws OrvCapIOError when it cannot
    // be opened or is larger than any document accepted.
    static void openForReading(QFile &file);

    // Bounds of what the reader accepts from outside.
    static constexpr qsizetype maxFileBytes = qsizetype(256) << 20;
    static constexpr qint64 maxBasePixels = 100'000'000;

    // The document type: exported identifier, file name extension and description.
    static inline const QString typeIdentifier = QStringLiteral("com.orvelo.orvcap");
    static inline const QString fileExtension = QStringLiteral("orvcap");
    static inline const QString typeDescription = QStringLiteral("Orvelo Capture");
};
