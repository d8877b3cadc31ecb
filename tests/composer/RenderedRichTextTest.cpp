#include "composer/RenderedRichText.h"

#include "composer/TapIfPresent.h"
#include "support/FakeServer.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RichTextFormat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QEnterEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

using Rendering = RenderedRichText::Rendering;

const QString placeholder = QStringLiteral("Add a description");

class RenderedRichTextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }
};

// Whether any run of `document` with `text` is bold.
bool hasBoldRun(const QTextDocument &document, const QString &text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == text && RichTextFormat::isBold(it.fragment().charFormat()))
                return true;
        }
    }
    return false;
}

// The darkest pixel of an image: a full-coverage pixel of a large text's stem.
QColor darkest(const QImage &image)
{
    QColor result = Qt::white;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < result.lightness())
                result = pixel;
        }
    }
    return result;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

// Reports every opening and read of one file, through inotify.
class FileAccessWatch
{
public:
    explicit FileAccessWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccessWatch() { ::close(m_fd); }
    FileAccessWatch(const FileAccessWatch &) = delete;
    FileAccessWatch &operator=(const FileAccessWatch &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Whether the file was opened or read since the last call.
    bool touched()
    {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        while (::read(m_fd, buffer, sizeof buffer) > 0)
            any = true;
        return any;
    }

private:
    int m_fd;
};

} // namespace

TEST_F(RenderedRichTextTest, ChoosesPlaceholderPlainTextOrTheConversion)
{
    const QFont font = OrveloType::body();
    struct Case
    {
        const char *name;
        const char *html;
        Rendering rendering;
        const char *shown; // the drawn text
    };
    const Case cases[] = {
        {"empty", "", Rendering::Placeholder, "Add a description"},
        {"white space", "  \n\t ", Rendering::Placeholder, "Add a description"},
        {"an empty paragraph", "<p></p>", Rendering::Placeholder, "Add a description"},
        {"only spaces as entities", "&nbsp; &nbsp;", Rendering::Placeholder, "Add a description"},
        {"only an image", "<p><img src=\"x.png\"></p>", Rendering::Placeholder,
         "Add a description"},
        {"an ampersand entity", "a &amp; b", Rendering::PlainText, "a & b"},
        {"entities decoded once", "&amp;lt;b&amp;gt;", Rendering::PlainText, "&lt;b&gt;"},
        {"decoded markup stays text", "&lt;b&gt;x&lt;/b&gt;", Rendering::PlainText, "<b>x</b>"},
        {"plain lines", "first\nsecond", Rendering::PlainText, "first\nsecond"},
        {"a bold pair", "<b>x</b>", Rendering::Converted, "x"},
        {"a comparison", "1 < 2", Rendering::Converted, "1 < 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = QString::fromUtf8(c.html);
        EXPECT_EQ(RenderedRichText::renderingOf(html), c.rendering);
        RenderedRichText text(html, placeholder, font);
        EXPECT_EQ(text.rendering(), c.rendering);
        EXPECT_EQ(text.document().toPlainText().toStdString(), c.shown);
        EXPECT_EQ(text.textColor(),
                  (c.rendering == Rendering::Placeholder ? OV::inkFaint : OV::ink).light());
        if (c.rendering != Rendering::Converted) {
            EXPECT_FALSE(hasBoldRun(text.document(), text.document().toPlainText()));
        }
    }

    RenderedRichText bold(QStringLiteral("<b>x</b>"), placeholder, font);
    EXPECT_TRUE(hasBoldRun(bold.document(), QStringLiteral("x")));
}

TEST_F(RenderedRichTextTest, VisibleTextRule)
{
    struct Case
    {
        const char *html;
        const char *visible;
    };
    const Case cases[] = {
        {"<p>\n  <b>Open</b> the&nbsp;menu\n</p>\n", "Open the menu"},
        {"x&nbsp;&amp;&lt;&gt;&quot;&#39;&#x27;", "x &<>\"''"},
        {"&amp;nbsp;", "&nbsp;"},
        {"&AMP; &copy;", "&AMP; &copy;"},
        {"1 < 2", "1 < 2"},
        {"a <span class=\"k\">b</span> c", "a b c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(RenderedRichText::visibleText(QString::fromUtf8(c.html)).toStdString(),
                  c.visible);
    }
}

// Changing the text, the placeholder or the font redraws from the new values.
TEST_F(RenderedRichTextTest, FollowsItsInputs)
{
    const QFont poppins = OrveloType::poppins(12, QFont::DemiBold);
    RenderedRichText text(QString(), placeholder, OrveloType::body());
    text.setPlaceholder(QStringLiteral("Describe this step"));
    EXPECT_EQ(text.document().toPlainText(), QStringLiteral("Describe this step"));

    text.setHtml(QStringLiteral("<p>Open <b>Settings</b></p>"));
    EXPECT_EQ(text.rendering(), Rendering::Converted);
    text.setFont(poppins);
    // The conversion's runs take the given face and size and keep their weight.
    for (QTextBlock block = text.document().begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QFont runFont = it.fragment().charFormat().font();
            EXPECT_EQ(runFont.families(), poppins.families());
            EXPECT_DOUBLE_EQ(runFont.pointSizeF(), poppins.pointSizeF());
        }
    }
    EXPECT_TRUE(hasBoldRun(text.document(), QStringLiteral("Settings")));

    text.setHtml(QStringLiteral("Plain"));
    EXPECT_EQ(text.rendering(), Rendering::PlainText);
    EXPECT_EQ(text.document().defaultFont().families(), poppins.families());
}

TEST_F(RenderedRichTextTest, DrawsTheTextInkAndThePlaceholderFaint)
{
    struct Case
    {
        const char *name;
        const char *html;
        QColor colour;
    };
    const Case cases[] = {
        {"placeholder", "", OV::inkFaint.light()},
        {"plain text", "Step", OV::ink.light()},
        {"converted", "<p>Step</p>", OV::ink.light()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        auto *column = new QVBoxLayout(&window);
        auto *text = new RenderedRichText(QString::fromUtf8(c.html), QStringLiteral("Step"),
                                          OrveloType::system(28), &window);
        column->addWidget(text);
        window.resize(300, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QColor found = darkest(window.grab(text->geometry()).toImage());
        EXPECT_TRUE(near(found, c.colour)) << found.name().toStdString();
    }
}

// Descriptions come from the server and from other people: an image they name is
// neither fetched nor read from the disk.
TEST_F(RenderedRichTextTest, LoadsNoImageRemoteOrLocal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString imagePath = dir.filePath(QStringLiteral("private.png"));
    ASSERT_TRUE(image.save(imagePath));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    FakeServer server;
    FakeServer::Response pixel;
    pixel.body = png;
    pixel.contentType = "image/png";
    server.on("GET", QStringLiteral("/pixel.png"), pixel);
    const QString remote = server.url().toString() + QStringLiteral("/pixel.png");
    const QString local = QUrl::fromLocalFile(imagePath).toString();
    const QString html = QStringLiteral("<p>Before <img src=\"%1\"> between <img src=\"%2\"> "
                                        "<img src=\"%3\" width=\"8\" height=\"8\"> after</p>")
                             .arg(remote, local, imagePath);

    FileAccessWatch watch(imagePath);
    ASSERT_TRUE(watch.isValid());
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *text = new RenderedRichText(html, placeholder, OrveloType::body(), &window);
        column->addWidget(text);
        window.resize(300, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(text->rendering(), Rendering::Converted);
        EXPECT_TRUE(text->document().toPlainText().contains(QStringLiteral("between")));
        text->grab();
        EXPECT_FALSE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 500));
        EXPECT_FALSE(watch.touched());
    }

    // The watch sees a document that does read the image.
    QTextDocument reading;
    reading.setHtml(html);
    reading.documentLayout()->documentSize();
    EXPECT_TRUE(watch.touched());
}

TEST_F(RenderedRichTextTest, WithoutAnActionItIsInertUnpaddedAndNeverFramed)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *text =
        new RenderedRichText(QStringLiteral("Open the menu"), placeholder, OrveloType::body());
    column->addWidget(text);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(text->padding(), QMargins(0, 1, 0, 1));
    EXPECT_FALSE(TapIfPresent::isApplied(text));
    EXPECT_TRUE(text->toolTip().isEmpty());
    EXPECT_FALSE(text->testAttribute(Qt::WA_SetCursor));
    const QImage before = text->grab().toImage();
    QTest::mouseMove(text, QPoint(20, 5));
    QEnterEvent enter(QPointF(20, 5), QPointF(20, 5), text->mapToGlobal(QPointF(20, 5)));
    QCoreApplication::sendEvent(text, &enter);
    EXPECT_FALSE(text->isHovered());
    EXPECT_EQ(text->grab().toImage(), before);
}

TEST_F(RenderedRichTextTest, WithAnActionItIsPaddedFramedOnHoverAndClickable)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *text =
        new RenderedRichText(QStringLiteral("Open the menu"), placeholder, OrveloType::body());
    column->addWidget(text);
    column->addStretch();
    int taps = 0;
    text->setOnTap([&taps] { ++taps; });
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(text->padding(), QMargins(7, 4, 7, 4));
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
    EXPECT_EQ(text->toolTip(), TapIfPresent::toolTipText());
    EXPECT_EQ(text->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(text, QPoint(20, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->isHovered(); }));
    // Framed: the surface fills the rectangle inside its rounded corners.
    const QImage hovered = window.grab(text->geometry()).toImage();
    EXPECT_TRUE(
        near(hovered.pixelColor(text->width() - 3, text->height() / 2), OV::surface.light()));

    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 3, text->height() - 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return taps == 1; }));

    QTest::mouseMove(&window, QPoint(150, 75));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text->isHovered(); }));

    // Taking the action away makes it inert again.
    text->setOnTap(nullptr);
    EXPECT_EQ(text->padding(), QMargins(0, 1, 0, 1));
    EXPECT_TRUE(text->toolTip().isEmpty());
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(QTest::qWaitFor([&] { return taps > 1; }, 200));
}
