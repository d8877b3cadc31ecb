#pragma once

#include "foundation/OrveloError.h"

#include <QByteArray>
#include <QImage>

class HeicEncodeError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// Encodes an image as HEIC (HEVC in a HEIF container) through libheif, which Qt has no
// writer for. `quality` is 0 (smallest) to 100 (best). Images with transparency keep
// it as an alpha plane. Throws HeicEncodeError when the encoder is missing or fails.
// Usable from any thread.
QByteArray encodeHeic(const QImage &image, int quality);
