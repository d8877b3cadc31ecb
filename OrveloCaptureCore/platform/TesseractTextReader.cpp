#include "platform/TesseractTextReader.h"

#include "platform/FeatureModule.h"
#include "platform/TextReaderModule.h"

namespace {

// The module's table, loaded on the first call; null when the module is missing.
const TextReaderModule *textReaderModule()
{
    return FeatureModule::table<TextReaderModule>();
}

} // namespace

QString TesseractTextReader::modelsFor(const QStringList &languages)
{
    const TextReaderModule *module = textReaderModule();
    return module ? module->modelsFor(languages) : QString();
}

QList<TextReaderLine> TesseractTextReader::readLines(const QImage &image,
                                                     const QStringList &languages,
                                                     LanguageCorrection correction)
{
    const TextReaderModule &module = FeatureModule::required<TextReaderModule>(
        QStringLiteral("Text recognition"),
        [](const QString &message) { return OCRError(message); });
    QList<TextReaderLine> lines;
    QString failure;
    if (!module.readLines(image, languages, correction == LanguageCorrection::On, lines, failure))
        throw OCRError(failure);
    return lines;
}

bool TesseractTextReader::hasUsableModel()
{
    const TextReaderModule *module = textReaderModule();
    return module && module->hasUsableModel();
}
