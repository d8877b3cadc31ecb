#include "extension/ImageTranscoder.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcTranscoder, "com.orvelo.capture.NativeMessaging")

namespace {

QString messageFor(ImageTranscoderError::Kind kind)
{
    switch (kind) {
    case ImageTranscoderError::Kind::tooLarge:
        return QStringLiteral("Image input too large (decompression-bomb guard).");
    case ImageTranscoderError::Kind::decodeFailed:
        return QStringLiteral("Source data could not be decoded as an image.");
    case ImageTranscoderError::Kind::encodeFailed:
        return QStringLiteral("Re-encoding as PNG failed.");
    case ImageTranscoderError::Kind::dimensionsExceed:
        return QStringLiteral("Decoded image dimensions exceed the safety limit.");
    }
    return {};
}

[[noreturn]] void fail(ImageTranscoderError::Kind kind)
{
    throw ImageTranscoderError(kind);
}

// Qt's decoders refuse images above a process-wide allocation limit, counted at no
// less than 4 bytes a pixel and at 8 for 16-bit channels. Our own pixel guard is the
// one that decides, so the limit is raised (never lowered: other readers share it)
// to cover the deepest common decode of an image just under maxPixels.
void coverAllocationLimit(qint64 maxPixels)
{
    constexpr qint64 bytesPerPixel = 8;
    constexpr qint64 mebibyte = 1024 * 1024;
    const qint64 cap = std::numeric_limits<int>::max();
    const qint64 pixels = std::clamp<qint64>(maxPixels, 0, cap * mebibyte / bytesPerPixel);
    const int needed = int(std::min(cap, pixels * bytesPerPixel / mebibyte + 1));

    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < needed)
        QImageReader::setAllocationLimit(needed);
}

// At or above maxPixels; a product of two ints always fits in 64 bits.
bool tooManyPixels(QSize size, qint64 maxPixels)
{
    return qint64(size.width()) * qint64(size.height()) >= maxPixels;
}

} // namespace

ImageTranscoderError::ImageTranscoderError(Kind kind) : OrveloError(messageFor(kind)), m_kind(kind)
{
}

namespace ImageTranscoder {

QByteArray jpegToPNG(const QByteArray &data, qint64 maxBytes, qint64 maxPixels)
{
    using Kind = ImageTranscoderError::Kind;

    // Both limits are exclusive; a limit of 0 or less refuses even the empty input.
    if (qint64(data.size()) >= maxBytes)
        fail(Kind::tooLarge);

    coverAllocationLimit(maxPixels);

    QBuffer source;
    source.setData(data);
    if (!source.open(QIODevice::ReadOnly))
        fail(Kind::decodeFailed);
    QImageReader reader(&source);
    reader.setDecideFormatFromContent(true);
    // Pixels are kept as stored: an orientation tag is metadata and is dropped.
    reader.setAutoTransform(false);
    if (!reader.canRead())
        fail(Kind::decodeFailed);

    // The guard needs the declared size from the header. A reader that cannot tell
    // it would decode a bitmap of any size, so such input is refused unread.
    const QSize declared = reader.size();
    if (!declared.isValid() || tooManyPixels(declared, maxPixels)) {
        qCDebug(lcTranscoder) << "transcode refused: declared size" << declared;
        fail(Kind::dimensionsExceed);
    }

    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        qCDebug(lcTranscoder) << "transcode: decoding failed:" << reader.errorString();
        fail(Kind::decodeFailed);
    }
    // A decoder may deliver another size than its header said; the redraw below must
    // not allocate past the limit either way.
    if (tooManyPixels(decoded.size(), maxPixels))
        fail(Kind::dimensionsExceed);
    if (decoded.width() == 0 || decoded.height() == 0)
        fail(Kind::encodeFailed);

    // A fresh bitmap: nothing of the source (text keys, profile, resolution) is carried
    // over but its pixels. A source profile is applied (to sRGB) and then dropped.
    const QColorSpace sourceSpace = decoded.colorSpace();
    QImage canvas(decoded.size(), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        fail(Kind::encodeFailed);
    // The canvas starts as uninitialised memory: it is only written out when the
    // source covered every pixel of it, one bitmap pixel to one canvas pixel.
    decoded.setDevicePixelRatio(1);
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            fail(Kind::encodeFailed);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, decoded);
    }
    decoded = QImage();
    if (sourceSpace.isValid() && sourceSpace != QColorSpace(QColorSpace::SRgb)) {
        canvas.setColorSpace(sourceSpace);
        canvas.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    canvas.setColorSpace(QColorSpace());

    QByteArray png;
    QBuffer target(&png);
    if (!target.open(QIODevice::WriteOnly))
        fail(Kind::encodeFailed);
    QImageWriter writer(&target, "png");
    if (!writer.write(canvas)) {
        qCDebug(lcTranscoder) << "transcode: PNG encoding failed:" << writer.errorString();
        fail(Kind::encodeFailed);
    }
    target.close();
    return png;
}

} // namespace ImageTranscoder
