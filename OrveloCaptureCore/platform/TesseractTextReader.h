#pragma once

#include "platform/OCRError.h"

#include <optional>

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// One word as the recogniser found it; no box where it could not give one.
struct TextReaderWord
{
    QString text;
    std::optional<QRect> box; // image pixels, origin top-left

    friend bool operator==(const TextReaderWord &, const TextReaderWord &) = default;
};

// One recognised line and its words, in reading order.
struct TextReaderLine
{
    QString text;         // the words joined by single spaces, without a line feed
    QRect box;            // image pixels, origin top-left
    float confidence = 0; // 0..1
    QList<TextReaderWord> words;

    friend bool operator==(const TextReaderLine &, const TextReaderLine &) = default;
};

// Reads the text of images with Tesseract. Each call loads its own engine on the
// calling thread and blocks until done, so calls on different threads run side by
// side. Models come from Tesseract's model folder: $TESSDATA_PREFIX when set, else
// the one installed with it.
class TesseractTextReader
{
public:
    enum class LanguageCorrection { On, Off };

    // The Tesseract models for language identifiers such as "en-US", in order of
    // preference and "+"-joined as Tesseract takes them. Identifiers without a model
    // are dropped; with none left, English.
    static QString modelsFor(const QStringList &languages);

    // The lines of `image`. Without language correction no dictionary is loaded, so
    // what is read is not bent towards known words (account numbers, addresses).
    // Throws OCRError.
    static QList<TextReaderLine> readLines(const QImage &image, const QStringList &languages,
                                           LanguageCorrection correction);

    // Whether at least one model in the model folder loads for recognition. Once one
    // has loaded from a folder, that folder's answer stands; until then every call
    // looks again.
    static bool hasUsableModel();
};
