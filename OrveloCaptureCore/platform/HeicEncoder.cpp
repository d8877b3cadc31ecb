#include "platform/HeicEncoder.h"

#include "platform/FeatureModule.h"
#include "platform/HeicModule.h"

QByteArray encodeHeic(const QImage &image, int quality)
{
    const auto *module = static_cast<const HeicModule *>(
        FeatureModule::open(HeicModule::name, HeicModule::entryPoint, HeicModule::currentVersion));
    if (!module)
        throw HeicEncodeError(FeatureModule::unavailableMessage(QStringLiteral("HEIC export")));
    QByteArray encoded;
    QString failure;
    if (!module->encode(image, quality, encoded, failure))
        throw HeicEncodeError(failure);
    return encoded;
}
