#include "drawings/viewer/DrawingEditorHost.h"
#include "support/DrawingEditorTestWindow.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

// The application's own page, from the resources, in WebEngine: what the build put in
// (pdf.js among it) loads under the page's policy, the first sheet is drawn, and a
// rectangle the user drags is saved in the sheet's PDF points.
namespace {

const QString pageSheetPdf =
    QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/web/fixtures/host/sheet.pdf");

// Where Debian's pdf.js keeps `script`, from the package's file list.
QString packagedPdfJs(const QString &script)
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), QStringLiteral("libjs-pdf")});
    dpkg.waitForFinished(10000);
    for (const QString &line : QString::fromUtf8(dpkg.readAllStandardOutput()).split(u'\n')) {
        if (line.endsWith(QStringLiteral("/build/") + script))
            return line;
    }
    return {};
}

// The first page's size in points, as poppler's pdfinfo reads it.
QSizeF pageSizeOf(const QString &pdf)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {pdf});
    pdfinfo.waitForFinished(10000);
    const QRegularExpression size(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"));
    const QRegularExpressionMatch match =
        size.match(QString::fromUtf8(pdfinfo.readAllStandardOutput()));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

// The sheet's model, as far as a first look and one edit need it: "start" for "ready",
// the fixture sheet and no markups for "markups.load", every change queued.
struct SheetModelStandIn
{
    explicit SheetModelStandIn(DrawingEditorHost &host)
    {
        QObject::connect(&host, &DrawingEditorHost::ready, [this, &host] {
            seen.append(QStringLiteral("ready"));
            host.sendStart(7);
        });
        QObject::connect(
            &host, &DrawingEditorHost::call,
            [this, &host](const JsonValue &id, const QString &method, const JsonArray &args) {
                seen.append(method);
                if (method == u"markups.load") {
                    host.reply(id, JsonObject{{QStringLiteral("context"),
                                               JsonObject{{QStringLiteral("url"),
                                                           QStringLiteral("/sheet.pdf")},
                                                          {QStringLiteral("can_mark"), true}}},
                                              {QStringLiteral("markups"), JsonArray()}});
                } else if (method == u"markups.save") {
                    saved.append(args);
                    const JsonArray *items = args.value(1).array();
                    JsonArray results;
                    for (qsizetype i = 0; i < (items ? items->size() : 0); ++i)
                        results.append(
                            JsonObject{{QStringLiteral("status"), QStringLiteral("queued")}});
                    host.reply(id, results);
                } else {
                    host.reply(id, CallError{QStringLiteral("Not here."), 404});
                }
            });
        QObject::connect(&host, &DrawingEditorHost::pageError, [this](const QString &message) {
            seen.append(QStringLiteral("error ") + message);
        });
    }

    QStringList seen;
    QList<JsonArray> saved; // the arguments of every "markups.save"
};

} // namespace

TEST(DrawingEditorPageTest, ResourcesHoldThePageAndDebiansPdfJs)
{
    EXPECT_TRUE(
        QFile::exists(DrawingEditorHost::defaultFolder() + QStringLiteral("/drawing.html")));
    for (const QString &script : {QStringLiteral("pdf.js"), QStringLiteral("pdf.worker.js")}) {
        SCOPED_TRACE(script.toStdString());
        const QString packaged = packagedPdfJs(script);
        ASSERT_FALSE(packaged.isEmpty());
        const QByteArray bytes =
            readFile(DrawingEditorHost::defaultFolder() + QStringLiteral("/vendor/") + script);
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, readFile(packaged));
    }
}

TEST(DrawingEditorPageTest, StartsLoadsItsMarkupsAndDrawsTheSheet)
{
    LogCapture logs;
    DrawingEditorTestWindow window(DrawingEditorHost::defaultFolder(), pageSheetPdf);
    SheetModelStandIn model(window.host());
    ASSERT_TRUE(window.load());
    EXPECT_TRUE(window.waitFor(
        QStringLiteral("document.getElementById('pageCanvas').dataset.rendered === '1'"), 20000))
        << model.seen.join(u", ").toStdString();
    EXPECT_EQ(model.seen, QStringList({QStringLiteral("ready"), QStringLiteral("markups.load")}));

    // The fixture's one blue rectangle is on the canvas.
    EXPECT_TRUE(window
                    .evaluate(QStringLiteral(
                        "(function () { var c = document.getElementById('pageCanvas');"
                        " var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                        " for (var i = 0; i < d.length; i += 4)"
                        "   if (d[i + 2] > 150 && d[i] < 100 && d[i + 3] > 0) return true;"
                        " return false; })()"))
                    .toBool());
    // Which way pdf.js parsed the sheet: in its worker from the scheme, or in the page.
    const bool inPage = logs.contains(QStringLiteral("fake worker"));
    RecordProperty("pdfjs_worker", inPage ? "in-page fallback" : "worker");
    std::printf("pdf.js parsed the sheet %s\n",
                inPage ? "in the page (fallback)" : "in its worker");
    EXPECT_FALSE(logs.contains(QStringLiteral("Content Security Policy")));
}

TEST(DrawingEditorPageTest, DraggedRectangleIsSavedInPdfPoints)
{
    const QSizeF page = pageSizeOf(pageSheetPdf);
    ASSERT_TRUE(page.isValid());
    DrawingEditorTestWindow window(DrawingEditorHost::defaultFolder(), pageSheetPdf);
    SheetModelStandIn model(window.host());
    ASSERT_TRUE(window.load());
    ASSERT_TRUE(window.waitFor(
        QStringLiteral("document.getElementById('pageCanvas').dataset.rendered === '1'"), 20000));

    window.click(window.centreOf(QStringLiteral("[data-tool=rect]")));
    ASSERT_TRUE(window.waitFor(
        QStringLiteral("document.querySelector('[data-tool=rect]').classList.contains('active')")));
    // Where the page is shown, in the view's pixels.
    const QVariantList shown =
        window
            .evaluate(QStringLiteral(
                "(function () { var r = document.getElementById('overlay').getBoundingClientRect();"
                " return [r.left, r.top, r.width, r.height]; })()"))
            .toList();
    ASSERT_EQ(shown.size(), 4);
    const QRectF sheet(shown[0].toDouble(), shown[1].toDouble(), shown[2].toDouble(),
                       shown[3].toDouble());
    const QPoint from =
        (sheet.topLeft() + QPointF(0.2 * sheet.width(), 0.3 * sheet.height())).toPoint();
    const QPoint to =
        (sheet.topLeft() + QPointF(0.7 * sheet.width(), 0.8 * sheet.height())).toPoint();
    window.drag(from, to);

    const QDeadlineTimer deadline(10000);
    while (model.saved.isEmpty() && !deadline.hasExpired())
        spinEvents(10);
    ASSERT_EQ(model.saved.size(), 1) << model.seen.join(u", ").toStdString();
    const JsonValue items = model.saved.first().value(1);
    ASSERT_TRUE(items.array());
    ASSERT_EQ(items.array()->size(), 1);
    ASSERT_TRUE(items.array()->first().object());
    const JsonObject item = *items.array()->first().object();
    EXPECT_EQ(item.value(QStringLiteral("op")), JsonValue(QStringLiteral("create")));
    const JsonValue object = item.value(QStringLiteral("object"));
    ASSERT_TRUE(object.object());
    const JsonObject markup = *object.object();
    EXPECT_EQ(markup.value(QStringLiteral("kind")), JsonValue(QStringLiteral("rect")));
    EXPECT_EQ(markup.value(QStringLiteral("page")), JsonValue(1));

    // The dragged corners in PDF user space (y up from the page's lower edge), within
    // the rounding of a pixel.
    const double pointsPerPixel = page.width() / sheet.width();
    const auto pdfX = [&](QPoint p) { return (p.x() - sheet.left()) * pointsPerPixel; };
    const auto pdfY = [&](QPoint p) {
        return page.height() - (p.y() - sheet.top()) * pointsPerPixel;
    };
    const double tolerance = 1.5 * pointsPerPixel;
    const auto number = [&](const char *key) {
        return markup.value(QString::fromUtf8(key)).numberValue().value_or(-1000);
    };
    EXPECT_NEAR(number("x"), pdfX(from), tolerance);
    EXPECT_NEAR(number("y"), pdfY(to), tolerance);
    EXPECT_NEAR(number("w"), pdfX(to) - pdfX(from), tolerance);
    EXPECT_NEAR(number("h"), pdfY(from) - pdfY(to), tolerance);
}
