#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationSamples.h"
#include "annotation/AnnotationText.h"
#include "annotation/AnnotationUndoManager.h"
#include "annotation/OrvCapDocument.h"
#include "annotation/OrvCapIOError.h"
#include "foundation/AtomicFile.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <map>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

using S = AnnotationShape;

QString fixture(const char *name)
{
    return QStringLiteral(ORVELO_SOURCE_DIR "/tests/annotation/fixtures/") + QLatin1String(name);
}

ToolRun python(const char *script, const QStringList &arguments)
{
    // -B: running the tests writes nothing into the source tree.
    const ToolRun run = runTool(QStringLiteral("python3"),
                                QStringList{QStringLiteral("-B"), fixture(script)} + arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run;
}

QVariantMap storedForm(const AnnotationShape &shape)
{
    RecordWriter writer;
    ShapeDTO::from(shape).encode(writer);
    return writer.map();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray pngOf(const QImage &image, const char *format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Expected stored type of each payload key, by kind.
const std::map<QString, std::map<QString, QString>> &payloadTypes()
{
    static const std::map<QString, std::map<QString, QString>> types = {
        {QStringLiteral("stroke"),
         {{QStringLiteral("points"), QStringLiteral("points")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("highlighter"),
         {{QStringLiteral("points"), QStringLiteral("points")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("arrow"),
         {{QStringLiteral("from"), QStringLiteral("point")},
          {QStringLiteral("to"), QStringLiteral("point")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("line"),
         {{QStringLiteral("from"), QStringLiteral("point")},
          {QStringLiteral("to"), QStringLiteral("point")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("text"),
         {{QStringLiteral("content"), QStringLiteral("str")},
          {QStringLiteral("origin"), QStringLiteral("point")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("fontSize"), QStringLiteral("float")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("numberedStep"),
         {{QStringLiteral("number"), QStringLiteral("int")},
          {QStringLiteral("center"), QStringLiteral("point")},
          {QStringLiteral("radius"), QStringLiteral("float")},
          {QStringLiteral("color"), QStringLiteral("colour")}}},
        {QStringLiteral("blurRect"),
         {{QStringLiteral("rect"), QStringLiteral("rect")},
          {QStringLiteral("radius"), QStringLiteral("float")}}},
        {QStringLiteral("spotlight"),
         {{QStringLiteral("center"), QStringLiteral("point")},
          {QStringLiteral("radius"), QStringLiteral("float")}}},
        {QStringLiteral("rect"),
         {{QStringLiteral("rect"), QStringLiteral("rect")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("filledRect"),
         {{QStringLiteral("rect"), QStringLiteral("rect")},
          {QStringLiteral("color"), QStringLiteral("colour")}}},
        {QStringLiteral("ellipse"),
         {{QStringLiteral("rect"), QStringLiteral("rect")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("filledEllipse"),
         {{QStringLiteral("rect"), QStringLiteral("rect")},
          {QStringLiteral("color"), QStringLiteral("colour")}}},
        {QStringLiteral("redactStroke"),
         {{QStringLiteral("points"), QStringLiteral("points")},
          {QStringLiteral("width"), QStringLiteral("float")}}},
        {QStringLiteral("callout"),
         {{QStringLiteral("bubble"), QStringLiteral("rect")},
          {QStringLiteral("tip"), QStringLiteral("point")},
          {QStringLiteral("content"), QStringLiteral("str")},
          {QStringLiteral("color"), QStringLiteral("colour")},
          {QStringLiteral("fontSize"), QStringLiteral("float")},
          {QStringLiteral("filled"), QStringLiteral("bool")}}},
        {QStringLiteral("crop"), {{QStringLiteral("rect"), QStringLiteral("rect")}}},
    };
    return types;
}

// Checks a value described by describe_orvcap.py against an expected stored type.
void expectStoredType(const QJsonObject &described, const QString &expected)
{
    const QString type = described[u"type"].toString();
    const auto expectKeys = [&](QStringList keys) {
        ASSERT_EQ(type, QStringLiteral("dict"));
        const QJsonObject fields = described[u"value"].toObject();
        EXPECT_EQ(fields.keys(), (keys.sort(), keys));
        for (const QString &key : keys)
            EXPECT_EQ(fields[key].toObject()[u"type"].toString(), QStringLiteral("float"))
                << key.toStdString();
    };
    if (expected == u"point") {
        expectKeys({QStringLiteral("x"), QStringLiteral("y")});
    } else if (expected == u"rect") {
        expectKeys(
            {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w"), QStringLiteral("h")});
    } else if (expected == u"colour") {
        expectKeys(
            {QStringLiteral("r"), QStringLiteral("g"), QStringLiteral("b"), QStringLiteral("a")});
    } else if (expected == u"points") {
        ASSERT_EQ(type, QStringLiteral("list"));
        for (const QJsonValue &point : described[u"value"].toArray())
            expectStoredType(point.toObject(), QStringLiteral("point"));
    } else {
        EXPECT_EQ(type, expected);
    }
}

} // namespace

TEST(OrvCapFile, PythonReadsOurFileWithTheExpectedKeysAndTypes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("every kind.orvcap"));
    AnnotationDocument document(sampleImage());
    const QList<Annotation> annotations = everyKind();
    document.setAnnotations(annotations);
    document.saveAsOrvCap(path);

    const QJsonObject described =
        QJsonDocument::fromJson(python("describe_orvcap.py", {path}).output).object();
    EXPECT_TRUE(described[u"binary"].toBool());
    const QJsonObject root = described[u"root"].toObject()[u"value"].toObject();
    EXPECT_EQ(root.keys(),
              (QStringList{QStringLiteral("annotations"), QStringLiteral("baseImagePNG"),
                           QStringLiteral("version")}));
    EXPECT_EQ(root[u"version"].toObject()[u"type"].toString(), QStringLiteral("int"));
    EXPECT_EQ(root[u"version"].toObject()[u"value"].toInt(), 1);
    EXPECT_EQ(root[u"baseImagePNG"].toObject()[u"type"].toString(), QStringLiteral("bytes"));
    EXPECT_TRUE(root[u"baseImagePNG"].toObject()[u"png"].toBool());

    const QJsonArray stored = root[u"annotations"].toObject()[u"value"].toArray();
    ASSERT_EQ(stored.size(), annotations.size());
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        const Annotation &annotation = annotations[i];
        const QString kind = S::kindName(annotation.shape.kind());
        SCOPED_TRACE(kind.toStdString());
        const QJsonObject entry = stored[i].toObject()[u"value"].toObject();

        const QString id = entry[u"id"].toObject()[u"value"].toString();
        EXPECT_EQ(id, annotation.id.toString(QUuid::WithoutBraces).toUpper());
        // Flags are present, and true, only when set.
        EXPECT_EQ(entry.contains(u"autoDetected"), annotation.autoDetected);
        EXPECT_EQ(entry.contains(u"redaction"), annotation.isRedaction);
        for (const char *flag : {"autoDetected", "redaction"}) {
            if (entry.contains(QLatin1String(flag))) {
                EXPECT_EQ(entry[QLatin1String(flag)].toObject()[u"type"].toString(),
                          QStringLiteral("bool"));
                EXPECT_TRUE(entry[QLatin1String(flag)].toObject()[u"value"].toBool());
            }
        }

        const QJsonObject shape = entry[u"shape"].toObject()[u"value"].toObject();
        ASSERT_EQ(shape.keys(), QStringList{kind});
        const QJsonObject payload = shape[kind].toObject()[u"value"].toObject();
        const auto &expected = payloadTypes().at(kind);
        QStringList expectedKeys;
        for (const auto &[key, type] : expected) {
            expectedKeys.append(key);
            SCOPED_TRACE(key.toStdString());
            expectStoredType(payload[key].toObject(), type);
        }
        expectedKeys.sort();
        EXPECT_EQ(payload.keys(), expectedKeys);
    }
    // Whole numbers are still reals, and values arrive unchanged.
    const QJsonObject stroke = stored[0]
                                   .toObject()[u"value"]
                                   .toObject()[u"shape"]
                                   .toObject()[u"value"]
                                   .toObject()[u"stroke"]
                                   .toObject()[u"value"]
                                   .toObject();
    EXPECT_EQ(stroke[u"width"].toObject()[u"value"].toDouble(), 3.0);
    EXPECT_EQ(stroke[u"points"]
                  .toObject()[u"value"]
                  .toArray()[1]
                  .toObject()[u"value"]
                  .toObject()[u"x"]
                  .toObject()[u"value"]
                  .toDouble(),
              3.25);
}

TEST(OrvCapFile, ReadsAFileWrittenByPlistlib)
{
    for (const char *format : {"binary", "xml"}) {
        SCOPED_TRACE(format);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("theirs.orvcap"));
        python("write_orvcap.py", {path, QLatin1String(format)});

        const std::unique_ptr<AnnotationDocument> document = AnnotationDocument::loadOrvCap(path);
        ASSERT_EQ(document->baseImage().size(), QSize(4, 3));
        EXPECT_EQ(document->baseImage().pixelColor(3, 2), QColor(180, 200, 200));
        EXPECT_TRUE(document->cropApplied());
        EXPECT_FALSE(document->canUndo());
        EXPECT_EQ(document->revision(), 0);

        const QList<Annotation> &loaded = document->annotations();
        ASSERT_EQ(loaded.size(), 17);
        for (int i = 0; i < 17; ++i) {
            EXPECT_EQ(loaded[i].id, QUuid::fromString(QStringLiteral("%1-0000-4000-8000-%2")
                                                          .arg(i + 1, 8, 16, QLatin1Char('0'))
                                                          .arg(i + 1, 12, 16, QLatin1Char('0'))))
                << i;
        }
        const S::Kind kinds[] = {S::Kind::Stroke,        S::Kind::Highlighter,  S::Kind::Arrow,
                                 S::Kind::Line,          S::Kind::Text,         S::Kind::Text,
                                 S::Kind::NumberedStep,  S::Kind::BlurRect,     S::Kind::Spotlight,
                                 S::Kind::Rect,          S::Kind::FilledRect,   S::Kind::Ellipse,
                                 S::Kind::FilledEllipse, S::Kind::RedactStroke, S::Kind::Callout,
                                 S::Kind::Callout,       S::Kind::Crop};
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(loaded[i].shape.kind(), kinds[i]) << i;

        const auto *stroke = loaded[0].shape.as<S::Stroke>();
        EXPECT_EQ(stroke->points, (QList<QPointF>{{1, 2}, {3.5, 4}}));
        EXPECT_EQ(stroke->color, QColor(255, 0, 0));
        EXPECT_EQ(stroke->width, 3);
        // Colours keep 16 bits per component.
        EXPECT_NEAR(loaded[1].shape.as<S::Highlighter>()->color.alphaF(), 0.5, 1e-4);
        EXPECT_EQ(loaded[2].shape.as<S::Arrow>()->to, QPointF(50, 40));
        const auto *text = loaded[4].shape.as<S::Text>();
        EXPECT_EQ(text->content, QStringLiteral("Hello\nWorld"));
        EXPECT_EQ(text->width, 120);
        // Without a stored width the text is as wide as its unwrapped content.
        const auto *measured = loaded[5].shape.as<S::Text>();
        EXPECT_EQ(measured->width,
                  std::max<qreal>(24, AnnotationText::measure(measured->content, 20, 1e9).width()));
        EXPECT_GT(measured->width, 100);
        EXPECT_EQ(loaded[6].shape.as<S::NumberedStep>()->number, 7);
        EXPECT_EQ(loaded[7].shape.as<S::BlurRect>()->rect, QRectF(10, 10, 40, 30));
        EXPECT_TRUE(loaded[10].autoDetected);
        EXPECT_FALSE(loaded[10].isRedaction);
        EXPECT_FALSE(loaded[3].autoDetected);
        EXPECT_TRUE(loaded[13].isRedaction);
        EXPECT_FALSE(loaded[14].shape.as<S::Callout>()->filled);
        EXPECT_EQ(loaded[14].shape.as<S::Callout>()->tip, QPointF(5, 90));
        EXPECT_TRUE(loaded[15].shape.as<S::Callout>()->filled);
        EXPECT_EQ(document->appliedCropRect(), QRectF(4, 4, 60, 30));
    }
}

TEST(OrvCapFile, EveryKindSurvivesASaveAndLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round trip.orvcap"));
    AnnotationDocument document(sampleImage());
    const QList<Annotation> annotations = everyKind();
    document.setAnnotations(annotations);
    document.saveAsOrvCap(path);

    const std::unique_ptr<AnnotationDocument> loaded = AnnotationDocument::loadOrvCap(path);
    EXPECT_EQ(loaded->baseImage().convertToFormat(QImage::Format_ARGB32), sampleImage());
    ASSERT_EQ(loaded->annotations().size(), annotations.size());
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        const Annotation &before = annotations[i];
        const Annotation &after = loaded->annotations()[i];
        SCOPED_TRACE(S::kindName(before.shape.kind()).toStdString());
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.shape.kind(), before.shape.kind());
        EXPECT_EQ(storedForm(after.shape), storedForm(before.shape));
        EXPECT_EQ(after.autoDetected, before.autoDetected);
        EXPECT_EQ(after.isRedaction, before.isRedaction);
    }
    // A crop comes back applied, over the whole stored image.
    EXPECT_TRUE(loaded->cropApplied());
    EXPECT_EQ(loaded->baseImage().size(), sampleImage().size());
    EXPECT_FALSE(loaded->canUndo());

    // Saving the loaded document again gives the same bytes.
    QFile first(path);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(loaded->encodeOrvCap(), first.readAll());
}

TEST(OrvCapFile, WritingNormalisesWhatTheFormatCannotHold)
{
    AnnotationDocument document(sampleImage(8, 8));
    const Annotation backwards = Annotation::make(S::Rect{{30, 40, -20, -10}, QColor(), 2});
    const Annotation narrow =
        Annotation::make(S::Text{QStringLiteral("x"), {0, 0}, Qt::red, 12, 10});
    const Annotation plain =
        Annotation::make(S::Line{{0, 0}, {1, 1}, QColor::fromHsvF(0.5f, 1, 1), 1});
    document.setAnnotations({backwards, narrow, plain, plain});

    const OrvCapDocument stored = OrvCapDocument::fromPropertyList(document.encodeOrvCap());
    const auto &rect = std::get<OutlineDTO>(stored.annotations[0].shape.payload);
    EXPECT_EQ(rect.rect.x, 10);
    EXPECT_EQ(rect.rect.y, 30);
    EXPECT_EQ(rect.rect.w, 20);
    EXPECT_EQ(rect.rect.h, 10);
    // A colour with no sRGB form is stored as opaque black; others are converted.
    EXPECT_EQ(rect.color.r + rect.color.g + rect.color.b, 0);
    EXPECT_EQ(rect.color.a, 1);
    const auto &line = std::get<SegmentDTO>(stored.annotations[2].shape.payload);
    EXPECT_EQ(line.color.r, 0);
    EXPECT_EQ(line.color.g, 1);
    EXPECT_EQ(line.color.b, 1);
    EXPECT_FALSE(stored.annotations[0].autoDetected.has_value());
    EXPECT_FALSE(stored.annotations[0].redaction.has_value());

    const std::unique_ptr<AnnotationDocument> loaded =
        AnnotationDocument::decodeOrvCap(document.encodeOrvCap());
    // A stored text width of 10 loads as 24; twin ids both load.
    EXPECT_EQ(loaded->annotations()[1].shape.as<S::Text>()->width, 24);
    EXPECT_EQ(loaded->annotations()[2].id, loaded->annotations()[3].id);
    EXPECT_FALSE(loaded->cropApplied());
}

TEST(OrvCapFile, VersionsAndImageFormats)
{
    const auto encoded = [](qint64 version, const QByteArray &image) {
        OrvCapDocument stored;
        stored.version = version;
        stored.baseImagePNG = image;
        return stored.toPropertyList();
    };
    const QByteArray png = pngOf(sampleImage(6, 4));

    // Older and current versions read alike; an empty document has nothing and no crop.
    for (qint64 version : {qint64(1), qint64(0), qint64(-3)}) {
        const auto document = AnnotationDocument::decodeOrvCap(encoded(version, png));
        EXPECT_EQ(document->baseImage().size(), QSize(6, 4));
        EXPECT_TRUE(document->annotations().isEmpty());
        EXPECT_FALSE(document->cropApplied());
    }
    // Any format the image decoder reads is accepted under the PNG key.
    EXPECT_EQ(AnnotationDocument::decodeOrvCap(encoded(1, pngOf(sampleImage(6, 4), "jpeg")))
                  ->baseImage()
                  .size(),
              QSize(6, 4));

    try {
        AnnotationDocument::decodeOrvCap(encoded(2, png));
        FAIL() << "a newer version loaded";
    } catch (const OrvCapIOError &error) {
        EXPECT_EQ(error.kind(), OrvCapIOError::Kind::UnsupportedVersion);
        EXPECT_EQ(error.version(), 2);
        EXPECT_EQ(
            error.userFacingMessage(),
            QStringLiteral(
                "This file uses a newer format (version 2). Please update the app to open it."));
    }
    try {
        AnnotationDocument::decodeOrvCap(encoded(1, png.left(png.size() / 3)));
        FAIL() << "a damaged image loaded";
    } catch (const OrvCapIOError &error) {
        EXPECT_EQ(error.userFacingMessage(),
                  QStringLiteral("The file's base image could not be decoded."));
    }
}

TEST(OrvCapFile, SavingFailsWithoutTouchingAnything)
{
    QTemporaryDir dir;
    // A folder that does not exist is not created.
    const QString missing = dir.filePath(QStringLiteral("nowhere/capture.orvcap"));
    AnnotationDocument document(sampleImage(4, 4));
    EXPECT_THROW(document.saveAsOrvCap(missing), FileWriteError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));

    // An image that cannot be encoded writes nothing, and an existing file stays.
    const QString existing = dir.filePath(QStringLiteral("kept.orvcap"));
    writeBytes(existing, "old");
    AnnotationDocument empty{QImage()};
    try {
        empty.saveAsOrvCap(existing);
        FAIL() << "saved an image that cannot be encoded";
    } catch (const OrvCapIOError &error) {
        EXPECT_EQ(error.userFacingMessage(),
                  QStringLiteral("Could not encode the base image as PNG."));
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_FALSE(AnnotationDocument::encodePNG(QImage()).has_value());

    // Saving over it replaces it.
    document.saveAsOrvCap(existing);
    EXPECT_EQ(AnnotationDocument::loadOrvCap(existing)->baseImage().size(), QSize(4, 4));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.orvcap")});
}

// Run the annotation suite of an ASan build over these to check the reader's memory safety.
TEST(OrvCapFile, HostileFilesFailCleanly)
{
    QTemporaryDir dir;
    python("hostile_orvcap.py", {dir.path()});
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.orvcap")}, QDir::Files);
    ASSERT_GE(files.size(), 30);
    const std::map<QString, OrvCapIOError::Kind> kinds = {
        {QStringLiteral("damaged"), OrvCapIOError::Kind::DamagedDocument},
        {QStringLiteral("image"), OrvCapIOError::Kind::CannotDecodeImage},
        {QStringLiteral("toolarge"), OrvCapIOError::Kind::TooLarge},
        {QStringLiteral("version"), OrvCapIOError::Kind::UnsupportedVersion},
    };
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        try {
            AnnotationDocument::loadOrvCap(dir.filePath(name));
            ADD_FAILURE() << "loaded";
        } catch (const OrvCapIOError &error) {
            EXPECT_EQ(error.kind(), kinds.at(name.section(u'-', 0, 0)))
                << error.userFacingMessage().toStdString();
            EXPECT_FALSE(error.userFacingMessage().isEmpty());
        }
    }

    // The one message of a shape with a wrong number of kinds names where it is.
    try {
        AnnotationDocument::loadOrvCap(
            dir.filePath(QStringLiteral("damaged-shape-two-kinds.orvcap")));
    } catch (const OrvCapIOError &error) {
        EXPECT_TRUE(error.userFacingMessage().contains(QStringLiteral("annotations[0].shape")));
        EXPECT_TRUE(error.userFacingMessage().contains(
            QStringLiteral("Invalid number of keys found, expected one.")));
    }

    EXPECT_THROW(AnnotationDocument::loadOrvCap(dir.filePath(QStringLiteral("absent.orvcap"))),
                 OrvCapIOError);
}

TEST(OrvCapFile, CutOrFlippedBytesNeverCrashTheReader)
{
    AnnotationDocument document(sampleImage(3, 2));
    QList<Annotation> annotations = everyKind();
    document.setAnnotations(annotations.mid(0, 6));
    const QByteArray valid = document.encodeOrvCap();
    ASSERT_NO_THROW(AnnotationDocument::decodeOrvCap(valid));

    for (qsizetype length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(AnnotationDocument::decodeOrvCap(valid.left(length)), OrvCapIOError);
    }
    // A flipped byte may still leave a readable document; anything else is a clean error.
    int refused = 0;
    for (qsizetype at = 0; at < valid.size(); ++at) {
        QByteArray damaged = valid;
        damaged[at] = char(damaged[at] ^ 0x5a);
        try {
            AnnotationDocument::decodeOrvCap(damaged);
        } catch (const OrvCapIOError &) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}
