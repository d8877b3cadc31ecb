#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// One image's PNG bytes, encoded once on the thread pool as soon as the image exists
// and shared by everyone who needs them: a capture's document, its preview and the
// clipboard. Encoding a full screen takes a tenth of a second and more, so nobody on
// the GUI thread waits for it unless a program asks the clipboard before it is done.
class SharedPNG
{
public:
    using Encoder = std::function<std::optional<QByteArray>(const QImage &)>;

    // Starts encoding `image` (with `encoder`, or the PNG writer's defaults).
    static std::shared_ptr<const SharedPNG> encode(const QImage &image, const Encoder &encoder = {});
    // `known` when it holds the encoding of this very image (not a changed copy of it),
    // else a new encoding of `image`.
    static std::shared_ptr<const SharedPNG> reuseOrEncode(const std::shared_ptr<const SharedPNG> &known,
                                                          const QImage &image);

    const QImage &image() const { return m_image; }
    bool isFinished() const { return m_future.isFinished(); }
    // Whether the bytes are those of `image`: the same pixels, not a copy changed since.
    bool encodes(const QImage &image) const { return image.cacheKey() == m_image.cacheKey(); }
    // The bytes, nothing when the image could not be encoded. Blocks until the encoder
    // has finished: call it off the GUI thread, or there only once isFinished().
    std::optional<QByteArray> wait() const;
    // The same without blocking the caller's thread.
    QCoro::Task<std::optional<QByteArray>> bytes() const;

    SharedPNG(const QImage &image, QFuture<std::optional<QByteArray>> future)
        : m_image(image), m_future(std::move(future))
    {
    }

private:
    QImage m_image;
    QFuture<std::optional<QByteArray>> m_future;
};
