#pragma once

#include "capture/TextRecognizer.h"
#include "platform/OCRError.h"
#include "tours/PersonalDataDetector.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

struct TextReaderLine;

// One recognised line. The box is normalised to the image (0..1 on both axes) with the
// origin at the bottom-left corner, y growing upwards.
struct RecognizedText
{
    QString text;
    QRectF boundingBox;
    float confidence = 0;

    friend bool operator==(const RecognizedText &, const RecognizedText &) = default;
};

// Reads the text in an image on this computer. Holds no state: make one where it is
// needed. Recognition never runs on the calling thread of the asynchronous calls.
class OCREngine : public TextRecognizer
{
public:
    OCREngine() = default;

    // The recognised lines in reading order, with language correction. `languages`
    // are identifiers such as "en-US", in order of preference; unknown ones are
    // dropped. Throws OCRError when recognition fails.
    QCoro::Task<QList<RecognizedText>> recognizeText(const QImage &image,
                                                     const QStringList &languages);

    // The lines joined with line feeds; "" for no text and, after logging "OCR failed:
    // …", for a failure.
    QCoro::Task<QString> extractAllText(const QImage &image, const QStringList &languages) override;

    // The words of each line with pixel boxes (origin top-left), without language
    // correction; lines without words are dropped. Blocks; call off the GUI thread.
    // Throws OCRError.
    static QList<QList<PersonalDataWord>> recognizeLinesSync(const QImage &image);

    // Whether at least one recognition model loads. Asked again on every call.
    static bool isAvailable();

    // A normalised, bottom-left box in pixels of a `width` × `height` image, top-left.
    static QRectF pixelRect(const QRectF &normalised, int width, int height);

    // The other way: a top-left box in pixels of a `width` × `height` image,
    // normalised with the origin bottom-left.
    static QRectF normalisedRect(const QRectF &pixels, int width, int height);

    // The words of recognised lines: each maximal run of non-whitespace is a word with
    // the box of the recogniser's word, or the line's box where it gave none; lines
    // without words are left out.
    static QList<QList<PersonalDataWord>> wordsByLine(const QList<TextReaderLine> &lines);
};
