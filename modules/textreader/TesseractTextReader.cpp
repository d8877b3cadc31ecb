// Text recognition with Tesseract, built as the text reader module (TextReaderModule.h):
// linking Tesseract cost every start about 40 libraries. The application's own
// TesseractTextReader opens this module on first use and forwards to it.

#include "platform/TesseractTextReader.h"
#include "platform/FeatureModule.h"
#include "platform/TextReaderModule.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace {

// The models installed with the application, by the primary subtag of a language
// identifier ("en-US" → "en").
struct ModelOfLanguage
{
    const char *language;
    const char *model;
};
constexpr ModelOfLanguage knownModels[] = {{"en", "eng"}};
constexpr const char *defaultModel = "eng";

// Tesseract runs the layers of its network on OpenMP teams of several threads per
// recognition. Beside other recognitions and the desktop's own work, the waiting threads
// of those teams spin on the cores they share: a recognition of one second took over
// twenty on a busy machine. So each recognition stays on the thread of its job: the
// process's OpenMP parallel regions are made inactive. Nothing else here uses OpenMP,
// and a Tesseract built without it brings no runtime to ask.
void keepRecognitionOnItsThread()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using SetMaxActiveLevels = void (*)(int);
        if (void *symbol = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))
            reinterpret_cast<SetMaxActiveLevels>(symbol)(0);
    });
}

struct PixDeleter
{
    void operator()(Pix *pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Leptonica's 32-bit RGB picture. Made here rather than by Tesseract's raw-buffer
// SetImage: that one writes into the picture without checking that Leptonica made it,
// and Leptonica refuses pictures past its size limit.
PixPtr toPix(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    PixPtr pix(pixCreate(width, height, 32));
    if (!pix)
        throw OCRError(QStringLiteral("The image is too large to read its text."));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        throw OCRError(QStringLiteral("The image is too large to read its text."));
    l_uint32 *data = pixGetData(pix.get());
    const int wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        l_uint32 *target = data + qsizetype(y) * wordsPerLine;
        for (int x = 0; x < width; ++x) {
            const QRgb p = source[x];
            target[x] = (l_uint32(qRed(p)) << L_RED_SHIFT) |
                        (l_uint32(qGreen(p)) << L_GREEN_SHIFT) |
                        (l_uint32(qBlue(p)) << L_BLUE_SHIFT);
        }
    }
    return pix;
}

// Language correction is Tesseract's word lists: they are read only at start-up, so
// they are switched off there, not afterwards.
int initialise(tesseract::TessBaseAPI &api, const char *models,
               TesseractTextReader::LanguageCorrection correction)
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (correction == TesseractTextReader::LanguageCorrection::Off) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    // A null folder lets Tesseract choose: $TESSDATA_PREFIX, else its installed one. The
    // LSTM recogniser is Tesseract's accurate one, and the only one the English model holds.
    return api.Init(nullptr, models, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, true);
}

QString takeText(char *utf8)
{
    const std::unique_ptr<char[]> owned(utf8);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

std::optional<QRect> boxAt(const tesseract::PageIterator &iterator,
                           tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!iterator.BoundingBox(level, &left, &top, &right, &bottom) || right <= left ||
        bottom <= top)
        return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

QString TesseractTextReader::modelsFor(const QStringList &languages)
{
    QStringList models;
    for (const QString &identifier : languages) {
        const QString primary =
            identifier.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        for (const ModelOfLanguage &known : knownModels) {
            const QString model = QString::fromLatin1(known.model);
            if (primary == QLatin1String(known.language) && !models.contains(model))
                models.append(model);
        }
    }
    if (models.isEmpty())
        models.append(QString::fromLatin1(defaultModel));
    return models.join(QLatin1Char('+'));
}

QList<TextReaderLine> TesseractTextReader::readLines(const QImage &image,
                                                     const QStringList &languages,
                                                     LanguageCorrection correction)
{
    if (image.isNull())
        throw OCRError(QStringLiteral("There is no image to read text from."));
    const PixPtr pix = toPix(image);
    keepRecognitionOnItsThread();

    tesseract::TessBaseAPI api;
    const QByteArray models = modelsFor(languages).toUtf8();
    if (initialise(api, models.constData(), correction) != 0) {
        throw OCRError(QStringLiteral("Text recognition is not available: the recognition model "
                                      "\"%1\" could not be loaded.")
                           .arg(QString::fromUtf8(models)));
    }
    // Text anywhere on the image, in blocks found by layout analysis, as screenshots have it.
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(pix.get());
    if (api.Recognize(nullptr) != 0)
        throw OCRError(QStringLiteral("The text of the image could not be read."));

    QList<TextReaderLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_BLOCK))
        return lines;
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE))
            continue;
        TextReaderLine line;
        line.text = takeText(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        // Tesseract ends a line with a line feed, and a paragraph with one more.
        while (line.text.endsWith(QLatin1Char('\n')))
            line.text.chop(1);
        line.box = boxAt(*it, tesseract::RIL_TEXTLINE).value_or(QRect());
        line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        do {
            if (!it->Empty(tesseract::RIL_WORD)) {
                line.words.append({takeText(it->GetUTF8Text(tesseract::RIL_WORD)),
                                   boxAt(*it, tesseract::RIL_WORD)});
            }
        } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                 it->Next(tesseract::RIL_WORD));
        lines.append(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

bool TesseractTextReader::hasUsableModel()
{
    // Loading a model takes a good part of a second and callers ask on the GUI thread
    // before every check: once one has loaded from a model folder, that folder's answer
    // stands. A missing model is looked for again, as it may be installed meanwhile.
    static std::mutex lock;
    static std::set<std::string> usableFolders;
    const char *prefix = std::getenv("TESSDATA_PREFIX");
    const std::string folder = prefix ? prefix : "";
    {
        const std::lock_guard locked(lock);
        if (usableFolders.contains(folder))
            return true;
    }
    const auto found = [&folder] {
        const std::lock_guard locked(lock);
        usableFolders.insert(folder);
    };
    // The default model first: where it loads, the folder need not be searched.
    tesseract::TessBaseAPI api;
    if (initialise(api, defaultModel, LanguageCorrection::On) == 0) {
        found();
        return true;
    }
    std::vector<std::string> installed;
    api.GetAvailableLanguagesAsVector(&installed);
    for (const std::string &model : installed) {
        if (model == defaultModel)
            continue;
        tesseract::TessBaseAPI other;
        if (initialise(other, model.c_str(), LanguageCorrection::On) == 0) {
            found();
            return true;
        }
    }
    return false;
}

namespace {

bool readLinesOrFailure(const QImage &image, const QStringList &languages, bool languageCorrection,
                        QList<TextReaderLine> &lines, QString &failure)
{
    const auto correction = languageCorrection ? TesseractTextReader::LanguageCorrection::On
                                               : TesseractTextReader::LanguageCorrection::Off;
    return FeatureModule::succeeds(
        [&] { lines = TesseractTextReader::readLines(image, languages, correction); }, failure);
}

const TextReaderModule table{TextReaderModule::identity.version, &TesseractTextReader::modelsFor,
                             &readLinesOrFailure, &TesseractTextReader::hasUsableModel};

} // namespace

ORVELO_MODULE_TABLE(orveloTextReaderModule, table)
