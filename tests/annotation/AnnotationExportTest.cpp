#include "annotation/AnnotationExport.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationEditorView.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using S = AnnotationShape;

std::shared_ptr<AnnotationDocument> sampleDocument(int width = 1280, int height = 800)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    auto document = std::make_shared<AnnotationDocument>(image);
    document->add(Annotation::make(S::Rect{{20, 20, 200, 100}, Qt::red, 6}));
    document->add(Annotation::make(S::Text{QStringLiteral("Look"), {40, 200}, Qt::white, 40, 300}));
    return document;
}

QString identify(const QString &path, const char *format)
{
    const ToolRun run = runTool(QStringLiteral("identify"),
                                {QStringLiteral("-format"), QString::fromLatin1(format), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QString::fromUtf8(run.output).trimmed();
}

} // namespace

TEST(AnnotationExportTest, EveryImageFormatIsReadBackByAnIndependentReader)
{
    QTemporaryDir dir;
    const auto document = sampleDocument();
    struct Case
    {
        const char *name;
        const char *identified; // ImageMagick's format name; empty: checked otherwise
    };
    const Case cases[] = {
        {"shot.png", "PNG"},   {"shot.JPG", "JPEG"}, {"shot.jpeg", "JPEG"}, {"shot.webp", "WEBP"},
        {"shot.tiff", "TIFF"}, {"shot.heic", ""},    {"shot.pdf", ""},      {"shot.svg", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        EXPECT_EQ(AnnotationExport::exportDocument(*document, path), path);
        ASSERT_TRUE(QFile::exists(path));
        if (*c.identified) {
            EXPECT_EQ(identify(path, "%m %w %h"),
                      QString::fromLatin1(c.identified) + QStringLiteral(" 1280 800"));
        }
    }
    EXPECT_EQ(identify(dir.filePath(QStringLiteral("shot.JPG")), "%Q"), QStringLiteral("92"));

    const ToolRun heif =
        runTool(QStringLiteral("heif-info"), {dir.filePath(QStringLiteral("shot.heic"))});
    EXPECT_EQ(heif.exitCode, 0) << heif.errors.toStdString();
    EXPECT_TRUE(heif.output.contains("1280x800")) << heif.output.toStdString();

    const ToolRun pdf =
        runTool(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("shot.pdf"))});
    EXPECT_EQ(pdf.exitCode, 0) << pdf.errors.toStdString();
    const QString info = QString::fromUtf8(pdf.output);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\n"))))
        << pdf.output.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+1280 x 800 pts"))))
        << pdf.output.toStdString();
    // Its one image is the full-size picture, stored without loss.
    const ToolRun images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), dir.filePath(QStringLiteral("shot.pdf"))});
    const QStringList rows = QString::fromUtf8(images.output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << images.output.toStdString();
    const QStringList image = rows[2].split(u' ', Qt::SkipEmptyParts);
    ASSERT_GE(image.size(), 9) << images.output.toStdString();
    EXPECT_EQ(image[3], QStringLiteral("1280"));
    EXPECT_EQ(image[4], QStringLiteral("800"));
    EXPECT_EQ(image[8], QStringLiteral("image")) << "encoded as " << image[8].toStdString();

    // The SVG wraps a PNG of the same size; Python reads both.
    const ToolRun svg =
        runTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, base64, struct, xml.etree.ElementTree as E\n"
                                "r = E.parse(sys.argv[1]).getroot()\n"
                                "i = r[0]\n"
                                "png = base64.b64decode(i.get('href').split(',', 1)[1])\n"
                                "w, h = struct.unpack('>II', png[16:24])\n"
                                "print(r.tag, r.get('width'), r.get('height'), i.get('width'), "
                                "i.get('height'), w, h, png[:4] == b'\\x89PNG')\n"),
                 dir.filePath(QStringLiteral("shot.svg"))});
    EXPECT_EQ(svg.exitCode, 0) << svg.errors.toStdString();
    EXPECT_EQ(svg.output.trimmed(),
              "{http://www.w3.org/2000/svg}svg 1280 800 1280 800 1280 800 True");
}

TEST(AnnotationExportTest, TheSvgTextIsExact)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray svg = AnnotationExport::svgText(image);
    const QByteArray png = AnnotationDocument::encodePNG(image)->toBase64();
    EXPECT_EQ(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"1\">\n"
                   "  <image href=\"data:image/png;base64," +
                       png +
                       "\" width=\"2\" height=\"1\"/>\n"
                       "</svg>");
}

TEST(AnnotationExportTest, OtherNamesSaveTheEditableDocument)
{
    struct Case
    {
        const char *chosen;
        const char *saved;
    };
    const Case cases[] = {
        {"/a/shot.tif", "/a/shot.orvcap"},
        {"/a/shot.orvcap", "/a/shot.orvcap"},
        {"/a/shot.orvcap.txt", "/a/shot.orvcap"},
        {"/a/shot.ORVCAP.txt", "/a/shot.orvcap"},
        {"/a/shot", "/a/shot.orvcap"},
        {"/a/my.shot.doc", "/a/my.shot.orvcap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_FALSE(
            AnnotationExport::isImageExtension(QFileInfo(QString::fromLatin1(c.chosen)).suffix()));
        EXPECT_EQ(AnnotationExport::orvCapPathFor(QString::fromLatin1(c.chosen)),
                  QString::fromLatin1(c.saved));
    }
    EXPECT_TRUE(AnnotationExport::isImageExtension(QStringLiteral("HEIC")));
    EXPECT_EQ(AnnotationExport::rasterFormat(QStringLiteral("webp")),
              (AnnotationExport::RasterFormat{"webp", 90}));
    EXPECT_EQ(AnnotationExport::rasterFormat(QStringLiteral("bmp")),
              (AnnotationExport::RasterFormat{"png", -1}));

    QTemporaryDir dir;
    const auto document = sampleDocument(64, 48);
    const QString written =
        AnnotationExport::exportDocument(*document, dir.filePath(QStringLiteral("copy.tif")));
    EXPECT_EQ(written, dir.filePath(QStringLiteral("copy.orvcap")));
    const ToolRun plist =
        runTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import plistlib, sys\n"
                     "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                     "print(d['version'], len(d['annotations']), "
                     "list(d['annotations'][0]['shape']), d['baseImagePNG'][:4] == b'\\x89PNG')\n"),
                 written});
    EXPECT_EQ(plist.exitCode, 0) << plist.errors.toStdString();
    EXPECT_EQ(plist.output.trimmed(), "1 2 ['rect'] True");
}

TEST(AnnotationExportTest, AFailedExportIsShownNotReportedAsDone)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString impossible = dir.filePath(QStringLiteral("not-a-folder/shot.png"));
    const auto document = sampleDocument(64, 48);
    EXPECT_THROW(AnnotationExport::exportDocument(*document, impossible), AnnotationExportError);

    AnnotationEditorView view(document, QStringLiteral("Full Display"), {});
    view.exportTo(impossible);
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->windowTitle(), QStringLiteral("Could not export"));
    EXPECT_TRUE(view.alert()->informativeText().contains(QStringLiteral("shot.png")));
    view.alert()->close();

    view.saveAsOrvCapTo(dir.filePath(QStringLiteral("not-a-folder/shot.orvcap")));
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->windowTitle(), QStringLiteral("Could not save"));
    view.alert()->close();

    // Replacing an existing file works and leaves exactly the new content.
    const QString path = dir.filePath(QStringLiteral("again.png"));
    view.exportTo(path);
    view.exportTo(path);
    EXPECT_EQ(identify(path, "%w %h"), QStringLiteral("64 48"));
}

TEST(AnnotationExportTest, CopyPutsOnePngOnTheClipboard)
{
    const auto document = sampleDocument(64, 48);
    AnnotationEditorView view(document, QStringLiteral("Full Display"), {});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    view.copyToClipboard();
    const QByteArray targets = readServingEvents(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
         QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_FALSE(targets.contains("text/plain")) << targets.toStdString();
    const QByteArray png = readServingEvents(QStringLiteral("xclip"),
                                             {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-t"),
                                              QStringLiteral("image/png")});
    const QImage read = QImage::fromData(png, "PNG");
    EXPECT_EQ(read.size(), QSize(64, 48));
    EXPECT_EQ(read.pixelColor(100 / 4, 30).rgb(), document->baseImage().pixelColor(25, 30).rgb());
}
