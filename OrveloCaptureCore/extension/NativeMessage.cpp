#include "extension/NativeMessage.h"

#include <QJsonDocument>

#include <cmath>

namespace NativeMessage {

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
