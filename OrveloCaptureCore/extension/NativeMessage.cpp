#include "extension/NativeMessage.h"

#include <QJsonDocument>

#include <cmath>

namespace NativeMessage {

QByteArray lengthPrefix(quint32 length)
{
    const char bytes[4] = {char(length & 0xff), char(length >> 8 & 0xff), char(length >> 16 & 0xff),
                           char(length >> 24 & 0xff)};
    return QByteArray(bytes, 4);
}

quint32 lengthFromPrefix(const char *prefix)
{
    const auto *bytes = reinterpret_cast<const uchar *>(prefix);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

QByteArray serialized(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<QString> string(const QJsonObject &message, const QString &key)
{
    const QJsonValue value = message.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> boolean(const QJsonObject &message, const QString &key)
{
    const QJsonValue value = message.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<double> number(const QJsonObject &message, const QString &key)
{
    const QJsonValue value = message.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integer(const QJsonObject &message, const QString &key)
{
    const std::optional<double> value = number(message, key);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!value || !std::isfinite(*value) || std::trunc(*value) != *value || *value >= 9223372036854775808.0 ||
        *value < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(*value);
}

std::optional<QJsonObject> object(const QJsonObject &message, const QString &key)
{
    const QJsonValue value = message.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

} // namespace NativeMessage
