#pragma once

#include "foundation/OrveloError.h"

#include <QByteArray>

// Turns a screenshot the browser extension sent (usually JPEG, any format Qt reads)
// into a PNG redrawn into a fresh RGBA bitmap, so no metadata, colour profile or
// orientation tag of the source reaches the stored file. Refuses oversized input and
// oversized declared dimensions before decoding any pixel. Stateless; any thread.
class ImageTranscoderError : public OrveloError
{
public:
    enum class Kind { tooLarge, decodeFailed, encodeFailed, dimensionsExceed };
    explicit ImageTranscoderError(Kind kind);
    Kind kind() const { return m_kind; }
    bool operator==(const ImageTranscoderError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

namespace ImageTranscoder {

// The host's limits for one step screenshot; both are exclusive.
inline constexpr qint64 hostMaxBytes = 16'777'216;
inline constexpr qint64 hostMaxPixels = 50'000'000;

// The first image of `data` as PNG. Throws ImageTranscoderError.
QByteArray jpegToPNG(const QByteArray &data, qint64 maxBytes, qint64 maxPixels);

} // namespace ImageTranscoder
