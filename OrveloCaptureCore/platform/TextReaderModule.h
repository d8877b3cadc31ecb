#pragma once

#include "platform/FeatureModule.h"
#include "platform/TesseractTextReader.h"

// The table of the text recognition module (libOrveloTextReader.so, Tesseract and
// Leptonica): TesseractTextReader's calls, failures as their message instead of an
// exception, so that none crosses the module's edge.
struct TextReaderModule
{
    static constexpr FeatureModule::Identity identity{"OrveloTextReader",
                                                      "orveloTextReaderModule", 1};

    int version;
    QString (*modelsFor)(const QStringList &languages);
    // false with `failure` set where readLines throws.
    bool (*readLines)(const QImage &image, const QStringList &languages, bool languageCorrection,
                      QList<TextReaderLine> &lines, QString &failure);
    bool (*hasUsableModel)();
};
