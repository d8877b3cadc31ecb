// HEIC encoding with libheif, built as the HEIC module (HeicModule.h); the
// application's own encodeHeic opens it on first use and forwards here.

#include "platform/HeicEncoder.h"
#include "platform/FeatureModule.h"
#include "platform/HeicModule.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace {

struct ContextDeleter
{
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct EncoderDeleter
{
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};
struct ImageDeleter
{
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};

void check(const heif_error &error, const char *step)
{
    if (error.code != heif_error_Ok)
        throw HeicEncodeError(QStringLiteral("Could not encode the image as HEIC (%1: %2).")
                                  .arg(QString::fromLatin1(step),
                                       QString::fromUtf8(error.message ? error.message : "")));
}

heif_error appendToBuffer(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

QByteArray encodeHeic(const QImage &source, int quality)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        throw HeicEncodeError(QStringLiteral("There is no image to encode."));
    const bool alpha = source.hasAlphaChannel();
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        throw HeicEncodeError(QStringLiteral("The image could not be prepared for encoding."));

    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        throw HeicEncodeError(QStringLiteral("The HEIC encoder could not be started."));
    heif_encoder *rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
          "encoder");
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100)), "quality");

    heif_image *rawImage = nullptr;
    check(heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            &rawImage),
          "image");
    std::unique_ptr<heif_image, ImageDeleter> planes(rawImage);
    check(heif_image_add_plane(planes.get(), heif_channel_interleaved, image.width(),
                               image.height(), 8),
          "plane");
    int stride = 0;
    uint8_t *target = heif_image_get_plane(planes.get(), heif_channel_interleaved, &stride);
    if (!target)
        throw HeicEncodeError(QStringLiteral("The HEIC encoder gave no image plane."));
    const size_t rowBytes = size_t(image.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(target + size_t(y) * size_t(stride), image.constScanLine(y), rowBytes);

    heif_image_handle *rawHandle = nullptr;
    check(
        heif_context_encode_image(context.get(), planes.get(), encoder.get(), nullptr, &rawHandle),
        "encode");
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);

    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendToBuffer;
    check(heif_context_write(context.get(), &writer, &bytes), "write");
    return bytes;
}

namespace {

bool encodeOrFailure(const QImage &image, int quality, QByteArray &encoded, QString &failure)
{
    return FeatureModule::succeeds([&] { encoded = encodeHeic(image, quality); }, failure);
}

const HeicModule table{HeicModule::identity.version, &encodeOrFailure};

} // namespace

ORVELO_MODULE_TABLE(orveloHeicModule, table)
