#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// On-device text recognition as the capture pipeline uses it. The Tesseract engine
// of the SOP tools implements it; until it is given, the pipeline recognises
// nothing.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // The recognised lines joined with line feeds; empty when nothing is recognised or
    // recognition fails. Never throws.
    virtual QCoro::Task<QString> extractAllText(const QImage &image, const QStringList &languages) = 0;
};
