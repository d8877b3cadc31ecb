#include "tours/OCREngine.h"

#include "foundation/OffThread.h"
#include "platform/TesseractTextReader.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcOCR, "com.orvelo.capture.OCREngine")

QList<RecognizedText> recognizedLines(const QList<TextReaderLine> &lines, int width, int height)
{
    QList<RecognizedText> result;
    for (const TextReaderLine &line : lines) {
        // Tesseract reads marks that are no text (a rule, a dark edge of the image) as a
        // line of spaces: it had no reading for them.
        if (line.text.trimmed().isEmpty())
            continue;
        result.append({line.text, OCREngine::normalisedRect(QRectF(line.box), width, height),
                       line.confidence});
    }
    return result;
}

} // namespace

QCoro::Task<QList<RecognizedText>> OCREngine::recognizeText(const QImage &image,
                                                            const QStringList &languages)
{
    const auto work = [image = image, languages = languages] {
        const QList<TextReaderLine> lines = TesseractTextReader::readLines(
            image, languages, TesseractTextReader::LanguageCorrection::On);
        return recognizedLines(lines, image.width(), image.height());
    };
    co_return co_await runOffThread(work);
}

QCoro::Task<QString> OCREngine::extractAllText(const QImage &image, const QStringList &languages)
{
    // Nothing of this engine is used after the first suspension: the caller may drop it.
    QString failure;
    try {
        const QList<RecognizedText> lines = co_await recognizeText(image, languages);
        QStringList texts;
        texts.reserve(lines.size());
        for (const RecognizedText &line : lines)
            texts.append(line.text);
        co_return texts.join(QLatin1Char('\n'));
    } catch (const OrveloError &error) {
        failure = error.userFacingMessage();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    qCCritical(lcOCR, "OCR failed: %s", qUtf8Printable(failure));
    co_return QString();
}

QList<QList<PersonalDataWord>> OCREngine::recognizeLinesSync(const QImage &image)
{
    return wordsByLine(
        TesseractTextReader::readLines(image, {}, TesseractTextReader::LanguageCorrection::Off));
}

bool OCREngine::isAvailable()
{
    return TesseractTextReader::hasUsableModel();
}

QRectF OCREngine::pixelRect(const QRectF &normalised, int width, int height)
{
    const qreal maxY = normalised.y() + normalised.height();
    return QRectF(normalised.x() * width, (1 - maxY) * height, normalised.width() * width,
                  normalised.height() * height);
}

QRectF OCREngine::normalisedRect(const QRectF &pixels, int width, int height)
{
    if (width <= 0 || height <= 0)
        return QRectF();
    const qreal bottom = pixels.y() + pixels.height();
    return QRectF(pixels.x() / width, 1 - bottom / height, pixels.width() / width,
                  pixels.height() / height);
}

QList<QList<PersonalDataWord>> OCREngine::wordsByLine(const QList<TextReaderLine> &lines)
{
    QList<QList<PersonalDataWord>> result;
    for (const TextReaderLine &line : lines) {
        QList<PersonalDataWord> words;
        for (const TextReaderWord &word : line.words) {
            const QRectF box(word.box.value_or(line.box));
            const QString &text = word.text;
            qsizetype i = 0;
            while (i < text.size()) {
                while (i < text.size() && text.at(i).isSpace())
                    ++i;
                const qsizetype start = i;
                while (i < text.size() && !text.at(i).isSpace())
                    ++i;
                if (i > start)
                    words.append({text.mid(start, i - start), box});
            }
        }
        if (!words.isEmpty())
            result.append(std::move(words));
    }
    return result;
}
