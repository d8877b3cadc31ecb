#include "capture/HotkeyCombo.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// A stored combination is a few dozen bytes; anything far larger is not one.
constexpr qsizetype maxJsonSize = 1024;

// JSON numbers arrive as doubles: accept only whole numbers in range, exactly.
std::optional<quint64> wholeNumber(const QJsonValue &value, double max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0 && number <= max) || std::trunc(number) != number)
        return std::nullopt;
    return quint64(number);
}

} // namespace

QByteArray HotkeyCombo::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), int(keyCode));
    object.insert(QStringLiteral("modifiers"), qint64(modifiers));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HotkeyCombo> HotkeyCombo::fromJson(const QByteArray &json)
{
    if (json.size() > maxJsonSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Doubles hold integers exactly up to 2^53, far above any modifier mask.
    const std::optional<quint64> keyCode =
        wholeNumber(object.value(QStringLiteral("keyCode")), 65535);
    const std::optional<quint64> modifiers =
        wholeNumber(object.value(QStringLiteral("modifiers")), 9007199254740992.0);
    if (!keyCode || !modifiers)
        return std::nullopt;
    return HotkeyCombo{quint16(*keyCode), *modifiers};
}
