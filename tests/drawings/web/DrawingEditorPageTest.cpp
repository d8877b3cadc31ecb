#include "drawings/viewer/DrawingEditorHost.h"
#include "support/DrawingEditorTestWindow.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QProcess>

// The application's own page, from the resources, in WebEngine: what the build put in
// (pdf.js among it) loads under the page's policy, and the first sheet is drawn.
namespace {

const QString sheetPdf =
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
    DrawingEditorTestWindow window(DrawingEditorHost::defaultFolder(), sheetPdf);
    DrawingEditorHost &host = window.host();
    QStringList seen;
    QObject::connect(&host, &DrawingEditorHost::ready, [&] {
        seen.append(QStringLiteral("ready"));
        host.sendStart(7);
    });
    QObject::connect(
        &host, &DrawingEditorHost::call,
        [&](const JsonValue &id, const QString &method, const JsonArray &) {
            seen.append(method);
            if (method != u"markups.load") {
                host.reply(id, CallError{QStringLiteral("Not here."), 404});
                return;
            }
            host.reply(id,
                       JsonObject{{QStringLiteral("context"),
                                   JsonObject{{QStringLiteral("url"), QStringLiteral("/sheet.pdf")},
                                              {QStringLiteral("can_mark"), true}}},
                                  {QStringLiteral("markups"), JsonArray()}});
        });
    QObject::connect(&host, &DrawingEditorHost::pageError, [&](const QString &message) {
        seen.append(QStringLiteral("error ") + message);
    });

    ASSERT_TRUE(window.load());
    EXPECT_TRUE(window.waitFor(
        QStringLiteral("document.getElementById('pageCanvas').dataset.rendered === '1'"), 20000))
        << seen.join(u", ").toStdString();
    EXPECT_EQ(seen, QStringList({QStringLiteral("ready"), QStringLiteral("markups.load")}));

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
