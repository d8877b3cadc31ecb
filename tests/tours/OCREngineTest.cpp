// Text recognition: text drawn at a known place is read back word by word with its
// boxes, as Tesseract's own command-line reader reads it; the normalised bottom-left
// space of lines against the pixel space of words; and no model at all.

#include "tours/OCREngine.h"

#include "platform/TesseractTextReader.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <optional>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

namespace {

const QString sampleText = QStringLiteral("alice@example.com  4111 1111 1111 1111");

// Pixels of slack between a box Tesseract finds and the ink the font draws: edge
// pixels of anti-aliased glyphs fall either way of its threshold.
constexpr qreal slack = 3;

std::string describe(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

::testing::AssertionResult near(const QRectF &actual, const QRectF &expected, qreal tolerance)
{
    if (qAbs(actual.left() - expected.left()) <= tolerance &&
        qAbs(actual.top() - expected.top()) <= tolerance &&
        qAbs(actual.right() - expected.right()) <= tolerance &&
        qAbs(actual.bottom() - expected.bottom()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << describe(actual) << " is not within " << tolerance << " of " << describe(expected);
}

// Black DejaVu Sans on white. Each word is drawn on its own at the advance of the text
// before it, so its ink box is known from the font alone. Spaces are twice as wide as
// the font's: at one space Tesseract (its own reader too) takes the groups of four 1s
// for one word, their side bearings leaving gaps almost as wide as the space.
struct DrawnText
{
    QImage image;
    QStringList words;
    QList<QRectF> wordBoxes;
    QRectF lineBox;
};

DrawnText draw(const QString &text, QSize size, QPoint baselineStart)
{
    static const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_GE(fontId, 0) << "DejaVu Sans is missing (Debian package fonts-dejavu-core)";
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(30);

    DrawnText drawn;
    drawn.image = QImage(size, QImage::Format_RGB32);
    drawn.image.fill(Qt::white);
    QPainter painter(&drawn.image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font, &drawn.image);
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (i == start)
            break;
        const QString word = text.mid(start, i - start);
        const QString before = text.left(start);
        const int spaces = int(before.count(QLatin1Char(' ')));
        const QPoint at(baselineStart.x() + metrics.horizontalAdvance(before) +
                            spaces * metrics.horizontalAdvance(QLatin1Char(' ')),
                        baselineStart.y());
        painter.drawText(at, word);
        const QRectF ink = metrics.tightBoundingRect(word).translated(at);
        drawn.words.append(word);
        drawn.wordBoxes.append(ink);
        drawn.lineBox = drawn.lineBox.isNull() ? ink : drawn.lineBox.united(ink);
    }
    return drawn;
}

// The sample text in the upper part of the image, so a box flipped upside down lands
// far from where it belongs.
DrawnText drawSample()
{
    return draw(sampleText, QSize(780, 160), QPoint(24, 50));
}

// The words of Tesseract's command-line reader for the same picture, from the word
// rows (level 5) of its TSV output.
QStringList wordsOfTesseractTool(const QImage &image)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("text.png"));
    EXPECT_TRUE(image.save(path));
    // One thread, as the application's recognitions run: the tool's own OpenMP threads
    // spin for seconds on a busy machine.
    const ToolRun run = runTool(QStringLiteral("env"),
                                {QStringLiteral("OMP_THREAD_LIMIT=1"), QStringLiteral("tesseract"),
                                 path, QStringLiteral("-"), QStringLiteral("tsv")},
                                {}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList words;
    const QStringList rows = QString::fromUtf8(run.output).split(QLatin1Char('\n'));
    for (const QString &row : rows) {
        const QStringList columns = row.split(QLatin1Char('\t'));
        if (columns.size() == 12 && columns[0] == u"5" && !columns[11].trimmed().isEmpty())
            words.append(columns[11].trimmed());
    }
    return words;
}

// Points Tesseract at another model folder while alive.
class ModelFolder
{
public:
    explicit ModelFolder(const QString &path)
        : m_previous(qEnvironmentVariableIsSet("TESSDATA_PREFIX")
                         ? std::optional(qgetenv("TESSDATA_PREFIX"))
                         : std::nullopt)
    {
        qputenv("TESSDATA_PREFIX", path.toLocal8Bit());
    }
    ~ModelFolder()
    {
        if (m_previous)
            qputenv("TESSDATA_PREFIX", *m_previous);
        else
            qunsetenv("TESSDATA_PREFIX");
    }

private:
    std::optional<QByteArray> m_previous;
};

TEST(OCREngineTest, ReadsEachWordOfDrawnTextWithItsBoxAsTesseractsOwnReaderDoes)
{
    const DrawnText drawn = drawSample();
    const QList<QList<PersonalDataWord>> lines = OCREngine::recognizeLinesSync(drawn.image);

    ASSERT_EQ(lines.size(), 1);
    QStringList read;
    for (const PersonalDataWord &word : lines[0])
        read.append(word.text);
    // The two spaces after the address part two words; they make no empty one.
    EXPECT_EQ(read, drawn.words);
    ASSERT_EQ(lines[0].size(), drawn.wordBoxes.size());
    for (qsizetype i = 0; i < lines[0].size(); ++i) {
        SCOPED_TRACE(drawn.words[i].toStdString());
        EXPECT_TRUE(near(lines[0][i].box, drawn.wordBoxes[i], slack));
    }

    EXPECT_EQ(wordsOfTesseractTool(drawn.image), read);
}

TEST(OCREngineTest, ALineCarriesItsBoxNormalisedFromTheBottomLeft)
{
    DrawnText drawn = drawSample();
    // A dark bottom row, as the transparent padding of an odd-sized window capture
    // becomes: Tesseract reads it as a line of one space, which is no text.
    for (int x = 0; x < drawn.image.width(); ++x)
        drawn.image.setPixelColor(x, drawn.image.height() - 1, Qt::black);
    OCREngine engine;
    const QList<RecognizedText> lines =
        awaitTask(engine.recognizeText(drawn.image, {QStringLiteral("en-US")}), 60000);

    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, drawn.words.join(QLatin1Char(' ')));
    EXPECT_GT(lines[0].confidence, 0.5f);
    EXPECT_LE(lines[0].confidence, 1.0f);
    const QRectF box = lines[0].boundingBox;
    EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(box)) << describe(box);
    // Text in the upper part of the image sits high in a space whose y grows upwards.
    EXPECT_GT(box.y(), 0.5) << describe(box);
    EXPECT_TRUE(near(OCREngine::pixelRect(box, drawn.image.width(), drawn.image.height()),
                     drawn.lineBox, slack));
}

TEST(OCREngineTest, AnImageOfOnlySpacesHasNoText)
{
    const QImage spaces = draw(QStringLiteral("      "), QSize(320, 80), QPoint(10, 50)).image;
    OCREngine engine;
    const QStringList english{QStringLiteral("en-US")};

    EXPECT_TRUE(OCREngine::recognizeLinesSync(spaces).isEmpty());
    EXPECT_TRUE(awaitTask(engine.recognizeText(spaces, english), 60000).isEmpty());
    const LogCapture log;
    EXPECT_EQ(awaitTask(engine.extractAllText(spaces, english), 60000), QString());
    EXPECT_FALSE(log.contains(QStringLiteral("OCR failed")));
}

TEST(OCREngineTest, BoxesConvertBetweenTheNormalisedAndThePixelSpace)
{
    const struct Row
    {
        const char *name;
        QRectF normalised; // origin bottom-left
        int width;
        int height;
        QRectF pixels; // origin top-left
    } rows[] = {
        // A line's box, kept as it is in a recognised line, and a word box in pixels.
        {"word near the top", QRectF(0.1, 0.7, 0.2, 0.1), 1000, 500, QRectF(100, 100, 200, 50)},
        {"whole image", QRectF(0, 0, 1, 1), 640, 480, QRectF(0, 0, 640, 480)},
        {"bottom strip", QRectF(0, 0, 1, 0.25), 800, 400, QRectF(0, 300, 800, 100)},
        {"empty box at the top-left corner", QRectF(0, 1, 0, 0), 800, 400, QRectF(0, 0, 0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(
            near(OCREngine::pixelRect(row.normalised, row.width, row.height), row.pixels, 1e-9));
        EXPECT_TRUE(near(OCREngine::normalisedRect(row.pixels, row.width, row.height),
                         row.normalised, 1e-12));
    }
}

TEST(OCREngineTest, WordsAreTheRunsOfNonWhitespaceOfEachLine)
{
    const QRect lineBox(10, 20, 300, 30);
    const QRect firstBox(10, 20, 100, 30);
    const QRect secondBox(150, 20, 160, 30);
    const QList<TextReaderLine> lines{
        {QStringLiteral("IBAN  DE44"),
         lineBox,
         0.9f,
         {{QStringLiteral("IBAN"), firstBox}, {QStringLiteral("DE44"), std::nullopt}}},
        {QStringLiteral("   "), lineBox, 0.2f, {{QStringLiteral("   "), firstBox}}},
        {QString(), lineBox, 0.1f, {}},
        // A recogniser word holding whitespace of several kinds still gives only words.
        {QStringLiteral(" a\t\u00a0b\u2003 "),
         lineBox,
         0.5f,
         {{QStringLiteral(" a\t\u00a0b\u2003 "), secondBox}}},
    };

    const QList<QList<PersonalDataWord>> expected{
        {{QStringLiteral("IBAN"), firstBox}, {QStringLiteral("DE44"), lineBox}},
        {{QStringLiteral("a"), secondBox}, {QStringLiteral("b"), secondBox}},
    };
    EXPECT_EQ(OCREngine::wordsByLine(lines), expected);
}

TEST(OCREngineTest, WithoutARecognitionModelNothingIsReadAndTheFailureIsLogged)
{
    EXPECT_TRUE(OCREngine::isAvailable());

    QTemporaryDir empty;
    const ModelFolder noModels(empty.path());
    const QImage image = draw(QStringLiteral("text"), QSize(160, 60), QPoint(10, 40)).image;
    OCREngine engine;
    const QStringList english{QStringLiteral("en-US")};

    EXPECT_FALSE(OCREngine::isAvailable());
    EXPECT_THROW(OCREngine::recognizeLinesSync(image), OCRError);
    QString reason;
    try {
        awaitTask(engine.recognizeText(image, english));
        ADD_FAILURE() << "recognizeText did not throw";
    } catch (const OCRError &error) {
        reason = error.userFacingMessage();
    }
    EXPECT_FALSE(reason.isEmpty());

    const LogCapture log;
    EXPECT_EQ(awaitTask(engine.extractAllText(image, english)), QString());
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("com.orvelo.capture.OCREngine: OCR failed: ") + reason))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
