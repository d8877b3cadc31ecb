#include "platform/HeicEncoder.h"

#include "platform/FeatureModule.h"
#include "platform/HeicModule.h"

QByteArray encodeHeic(const QImage &image, int quality)
{
    const HeicModule &module = FeatureModule::required<HeicModule>(
        QStringLiteral("HEIC export"),
        [](const QString &message) { return HeicEncodeError(message); });
    QByteArray encoded;
    QString failure;
    if (!module.encode(image, quality, encoded, failure))
        throw HeicEncodeError(failure);
    return encoded;
}
