// The Tesseract reader: the models that language identifiers load, and images the
// recogniser cannot take, which must fail rather than read as "no text".

#include "platform/TesseractTextReader.h"

#include <gtest/gtest.h>

namespace {

TEST(TesseractTextReaderTest, LanguageIdentifiersNameTheInstalledModels)
{
    const struct Row
    {
        const char *name;
        QStringList languages;
        QString models;
    } rows[] = {
        {"region subtag", {QStringLiteral("en-US")}, QStringLiteral("eng")},
        {"underscore and capitals", {QStringLiteral("EN_gb")}, QStringLiteral("eng")},
        {"unknown dropped, one model for two identifiers",
         {QStringLiteral("xx-YY"), QStringLiteral("en"), QStringLiteral("en-US")},
         QStringLiteral("eng")},
        {"none left", {QStringLiteral("fr-FR")}, QStringLiteral("eng")},
        {"none given", {}, QStringLiteral("eng")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TesseractTextReader::modelsFor(row.languages), row.models);
    }
}

TEST(TesseractTextReaderTest, ImagesTheRecogniserCannotTakeAreRefused)
{
    // Tesseract gives up on sides beyond 32767 pixels; that is a failure, not a blank
    // image.
    QImage tooWide(40000, 2, QImage::Format_RGB32);
    tooWide.fill(Qt::white);
    const struct Row
    {
        const char *name;
        QImage image;
    } rows[] = {{"no image", QImage()}, {"too wide", tooWide}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(TesseractTextReader::readLines(row.image, {},
                                                    TesseractTextReader::LanguageCorrection::Off),
                     OCRError);
    }
}

} // namespace
