#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// On-device text recognition as the capture pipeline uses it. The Tesseract engine
// of the SOP tools (tours/OCREngine) implements it; the application gives it to the
// pipeline with the capture services.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // The recognised lines joined with line feeds; empty when nothing is recognised or
    // recognition fails. Never throws.
    virtual QCoro::Task<QString> extractAllText(const QImage &image, const QStringList &languages) = 0;
};
