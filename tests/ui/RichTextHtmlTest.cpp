#include "ui/RichTextHtml.h"

#include "support/ToolRun.h"
#include "ui/FocusableTextEdit.h"
#include "ui/RichTextController.h"
#include "ui/RichTextFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// What an editor stores after loading `fragment` unchanged.
QString resaved(const QString &fragment)
{
    FocusableTextEdit edit;
    edit.adoptDocument(RichTextController::htmlToAttributed(fragment).release());
    RichTextController controller;
    controller.bind(&edit);
    return controller.currentHTML();
}

// What an editor stores for text the user typed.
QString savedFromTyping(const QString &text)
{
    FocusableTextEdit edit;
    edit.setPlainText(text);
    RichTextController controller;
    controller.bind(&edit);
    return controller.currentHTML();
}

QString loadedText(const QString &fragment)
{
    return RichTextController::htmlToAttributed(fragment)->toPlainText();
}

QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// HTML without the white space between elements, which neither a browser nor this
// reader keeps as content.
QString structureOf(QString html)
{
    html.replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
    return html.trimmed();
}

} // namespace

TEST(RichTextHtml, FormattedFragmentsRoundTrip)
{
    struct Case
    {
        const char *name;
        const char *fragment;
    };
    const Case cases[] = {
        {"bold", "<p>a <b>bold</b> word</p>"},
        {"italic", "<p><i>slanted</i></p>"},
        {"underline", "<p>an <u>underlined</u> word</p>"},
        {"nested", "<p><b>bold <i>both</i></b><i> italic</i></p>"},
        {"heading", "<h2>Install the printer</h2>\n<p>First, unpack it.</p>"},
        {"heading with italic", "<h2>Heading <i>note</i></h2>"},
        {"bulleted list", "<ul>\n<li>one</li>\n<li>two</li>\n</ul>"},
        {"numbered list", "<ol>\n<li>first</li>\n<li><b>second</b></li>\n</ol>"},
        {"two lists", "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>"},
        {"quote", "<blockquote>\n<p>wise words</p>\n<p>more</p>\n</blockquote>\n<p>after</p>"},
        {"quoted list", "<blockquote>\n<ul>\n<li>x</li>\n</ul>\n</blockquote>"},
        {"link", "<p>see <a href=\"https://example.org/a?b=1&amp;c=2\">the page</a></p>"},
        {"bold link", "<p><a href=\"mailto:a@b.org\"><b>mail</b> us</a></p>"},
        {"line break", "<p>first line<br>second line</p>"},
        {"final line break", "<p>text<br><br></p>"},
        {"empty paragraph", "<p>a</p>\n<p><br></p>\n<p>b</p>"},
        {"spaces kept", "<p><b>x</b> &nbsp; &nbsp;y&nbsp;</p>"},
        {"escaped text", "<p><b>1 &lt; 2 &amp;&amp; 3 &gt; 2</b></p>"},
        {"entity-like text", "<p><i>&amp;lt;tag&amp;gt;</i></p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fragment = QString::fromUtf8(c.fragment);
        ASSERT_TRUE(RichTextHtml::hasFormattingTag(fragment));
        EXPECT_EQ(resaved(fragment).toStdString(), c.fragment);
    }
}

TEST(RichTextHtml, ReaderPutsForeignHtmlIntoTheEditorsTerms)
{
    struct Case
    {
        const char *name;
        const char *input;
        const char *stored;
    };
    const Case cases[] = {
        {"styled spans become tags",
         "<p style=\"margin:0\"><span style=\"font-weight:700\">b</span><span "
         "style=\"font-style:italic\">i</span><span "
         "style=\"text-decoration:underline\">u</span></p>",
         "<p><b>b</b><i>i</i><u>u</u></p>"},
        {"strong and em", "<strong>s</strong> <em>e</em>", "<p><b>s</b> <i>e</i></p>"},
        {"h1 and h3 are headings, h4 is bold body", "<h1>one</h1><h3>three</h3><h4>four</h4>",
         "<h2>one</h2>\n<h2>three</h2>\n<p><b>four</b></p>"},
        {"colours and fonts dropped",
         "<p><span style=\"color:#ff0000;font-family:Courier;background:yellow\">red</span> "
         "<b>x</b></p>",
         "<p>red <b>x</b></p>"},
        {"unsafe link dropped, text kept",
         "<p><a href=\"javascript:alert(1)\">click</a> <b>x</b></p>",
         "<p><u>click</u> <b>x</b></p>"},
        {"relative link dropped", "<p><a href=\"/admin\">here</a><br>x</p>",
         "<p><u>here</u><br>x</p>"},
        {"divs and line breaks", "<div>a</div><div>b<br>c</div>", "<p>a</p>\n<p>b<br>c</p>"},
        {"edge line feeds trimmed", "<p><br></p><p><br></p><p><b>text</b></p><p><br></p>",
         "<p><b>text</b></p>"},
        {"whole document", "<html><head><title>t</title></head><body><p><u>u</u></p></body></html>",
         "<p><u>u</u></p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resaved(QString::fromUtf8(c.input)).toStdString(), c.stored);
    }
}

TEST(RichTextHtml, ImportedSizesBecomeBodyOrHeading)
{
    const auto document = RichTextController::htmlToAttributed(QStringLiteral(
        "<p><span style=\"font-size:14px\">a</span><span style=\"font-size:16px\">b</span>"
        "<span style=\"font-size:24px;font-weight:bold;font-style:italic;color:red\">c</span>"
        "<span style=\"font-size:15px\">d</span></p>"));
    struct Row
    {
        int position;
        qreal size;
        bool bold;
        bool italic;
    };
    const Row rows[] = {
        {0, 13, false, false}, {1, 18, false, false}, {2, 18, true, true}, {3, 13, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.position);
        const QTextCharFormat format = formatAt(*document, row.position);
        EXPECT_DOUBLE_EQ(RichTextFormat::designSize(format), row.size);
        EXPECT_EQ(RichTextFormat::isBold(format), row.bold);
        EXPECT_EQ(RichTextFormat::isItalic(format), row.italic);
        // No colour of its own: the text follows the appearance.
        EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush));
    }
}

// Plain text is stored as plain text and comes back exactly as typed.
TEST(RichTextHtml, PlainTextSurvivesSaveAndLoad)
{
    const char *texts[] = {
        "x < y and z > w",
        "a<b",
        "if a<b and c>d then",
        "<b>not bold</b>",
        "Tom & Jerry",
        "&amp; is how HTML writes &",
        "&amp;lt;",
        "two  spaces and\ttab",
        "line one\nline two",
        "Grüße, ✓ 日本",
        "\"quoted\" 'single'",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QString typed = QString::fromUtf8(text);
        const QString stored = savedFromTyping(typed);
        EXPECT_EQ(loadedText(stored).toStdString(), text) << "stored as " << stored.toStdString();
    }
    // Unformatted text is stored as the text itself, not as markup.
    EXPECT_EQ(savedFromTyping(QStringLiteral("x < y and z > w")),
              QStringLiteral("x < y and z > w"));
    EXPECT_EQ(savedFromTyping(QStringLiteral("a<b")), QStringLiteral("a<b"));
    EXPECT_EQ(savedFromTyping(QStringLiteral("line one\nline two")),
              QStringLiteral("line one\nline two"));
    EXPECT_EQ(savedFromTyping(QStringLiteral("  padded  ")), QStringLiteral("padded"));
    EXPECT_EQ(savedFromTyping(QString()), QString());
    EXPECT_EQ(savedFromTyping(QStringLiteral("\n\n")), QString());
}

TEST(RichTextHtml, PlainTextFromElsewhereIsReadAsText)
{
    struct Case
    {
        const char *name;
        const char *stored;
        const char *shown;
    };
    const Case cases[] = {
        {"comparisons are not tags", "x < y and z > w", "x < y and z > w"},
        {"a lone less-than", "a<b", "a<b"},
        {"entities decoded", "Tom &amp; Jerry", "Tom & Jerry"},
        {"entities decoded once", "&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"all seven", "x&nbsp;&amp;&lt;&gt;&quot;&#39;&#x27;", "x &<>\"''"},
        {"unknown entity kept", "&copy; &AMP;", "&copy; &AMP;"},
        {"white space only", " \n\t ", ""},
        {"trimmed", "\n  text \n", "text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadedText(QString::fromUtf8(c.stored)).toStdString(), c.shown);
    }
}

TEST(RichTextHtml, FormattingTagTest)
{
    struct Case
    {
        const char *fragment;
        bool formatted;
    };
    const Case cases[] = {
        {"<p>x</p>", false},
        {"<p><b>x</b></p>", true},
        {"<STRONG>x</STRONG>", true},
        {"<i>x", true},
        {"<em>x</em>", true},
        {"<u>x</u>", true},
        {"<a href=\"x\">x</a>", true},
        {"<ul><li>x</li></ul>", true},
        {"<ol>", true},
        {"<h1>x</h1>", true},
        {"<h6>x</h6>", true},
        {"<h7>x</h7>", false},
        {"<blockquote>x", true},
        {"x<br>y", true},
        {"x<BR/>y", true},
        {"<body>x</body>", false},
        {"<span>x</span>", false},
        {"<bold>x</bold>", false},
        {"<div><p>x</p></div>", false},
        {"plain", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fragment);
        EXPECT_EQ(RichTextHtml::hasFormattingTag(QString::fromUtf8(c.fragment)), c.formatted);
    }
}

TEST(RichTextHtml, ImportedHtmlLoadsNoResources)
{
    QTemporaryDir dir;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString imagePath = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(image.save(imagePath));
    const QString css = dir.filePath(QStringLiteral("style.css"));
    QFile cssFile(css);
    ASSERT_TRUE(cssFile.open(QIODevice::WriteOnly));
    cssFile.write("b { color: red }");
    cssFile.close();
    const QUrl imageUrl = QUrl::fromLocalFile(imagePath);

    const QString html =
        QStringLiteral(
            "<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body><p><b>x</b>"
            "<img src=\"%2\"><img src=\"https://example.invalid/pixel.png\"></p></body></html>")
            .arg(QUrl::fromLocalFile(css).toString(), imageUrl.toString());
    const auto document = RichTextController::htmlToAttributed(html);
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, imageUrl).isValid());
    EXPECT_FALSE(document
                     ->resource(QTextDocument::ImageResource,
                                QUrl(QStringLiteral("https://example.invalid/pixel.png")))
                     .isValid());
    // A default document would have read the local image.
    QTextDocument plain;
    plain.setHtml(html);
    EXPECT_TRUE(plain.resource(QTextDocument::ImageResource, imageUrl).isValid());
    // Images are not part of a stored description.
    FocusableTextEdit edit;
    edit.adoptDocument(RichTextController::htmlToAttributed(html).release());
    RichTextController controller;
    controller.bind(&edit);
    EXPECT_EQ(controller.currentHTML(), QStringLiteral("<p><b>x</b></p>"));
}

// A fragment of every kind, opened in a browser, comes back with the same elements in
// the same nesting: the writer's markup needs no repair.
TEST(RichTextHtml, BrowserReadsTheSameStructure)
{
    const QString fragment = resaved(QStringLiteral(
        "<h2>Set <i>up</i></h2><p>Plain &amp; <b>bold <i>both</i></b> <u>under</u> "
        "<a href=\"https://example.org/?q=a&amp;b=%22c%22\">link</a><br>next&nbsp;&nbsp;line</p>"
        "<ul><li>one</li><li><b>two</b></li></ul><ol><li>first</li></ol>"
        "<blockquote><p>quoted</p><ul><li>item</li></ul></blockquote><p><br></p><p>1 &lt; 2</p>"));
    ASSERT_TRUE(RichTextHtml::hasFormattingTag(fragment));

    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("fragment.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>");
    file.write(fragment.toUtf8());
    file.write("</body></html>");
    file.close();

    const ToolRun chromium =
        runTool(QStringLiteral("chromium"),
                {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                 QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                 QStringLiteral("--disable-component-update"), QStringLiteral("--no-first-run"),
                 QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                 QStringLiteral("--dump-dom"), QUrl::fromLocalFile(page).toString()},
                {}, 90000);
    ASSERT_EQ(chromium.exitCode, 0) << chromium.errors.toStdString();
    const QString dom = QString::fromUtf8(chromium.output);
    const qsizetype start = dom.indexOf(QStringLiteral("<body>"));
    const qsizetype end = dom.lastIndexOf(QStringLiteral("</body>"));
    ASSERT_GE(start, 0) << dom.toStdString();
    ASSERT_GT(end, start);
    const QString body = dom.mid(start + 6, end - start - 6);
    EXPECT_EQ(structureOf(body).toStdString(), structureOf(fragment).toStdString());
}
