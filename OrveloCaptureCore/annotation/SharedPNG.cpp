#include "annotation/SharedPNG.h"

#include "annotation/AnnotationDocument.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

std::shared_ptr<const SharedPNG> SharedPNG::encode(const QImage &image, const Encoder &encoder)
{
    const Encoder run = encoder ? encoder : Encoder(&AnnotationDocument::encodePNG);
    QFuture<std::optional<QByteArray>> future = QtConcurrent::run([run, image]() -> std::optional<QByteArray> {
        try {
            return run(image);
        } catch (...) {
            return std::nullopt;
        }
    });
    return std::make_shared<const SharedPNG>(image, std::move(future));
}

std::shared_ptr<const SharedPNG> SharedPNG::reuseOrEncode(const std::shared_ptr<const SharedPNG> &known,
                                                          const QImage &image)
{
    if (known && known->encodes(image))
        return known;
    return encode(image);
}

std::optional<QByteArray> SharedPNG::wait() const
{
    QFuture<std::optional<QByteArray>> future = m_future;
    return future.result();
}

QCoro::Task<std::optional<QByteArray>> SharedPNG::bytes() const
{
    QFuture<std::optional<QByteArray>> future = m_future;
    co_return co_await future;
}
