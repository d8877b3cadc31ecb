#include "drawings/JsonFields.h"

#include "foundation/RecordCodec.h"

JsonFields::JsonFields(const JsonValue &value, QString path)
    : m_object(value.object()), m_path(std::move(path))
{
    if (!m_object)
        throw DecodingError(QStringLiteral("Expected an object at \"%1\".")
                                .arg(m_path.isEmpty() ? QStringLiteral("(top)") : m_path));
}

QString JsonFields::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

void JsonFields::missing(const QString &key) const
{
    throw DecodingError(QStringLiteral("No value for key \"%1\".").arg(pathOf(key)));
}

void JsonFields::mismatch(const QString &key, const char *expected) const
{
    throw DecodingError(QStringLiteral("Expected %1 for key \"%2\".")
                            .arg(QString::fromLatin1(expected), pathOf(key)));
}

void JsonFields::corrupted(const QString &key, const QString &what) const
{
    throw DecodingError(QStringLiteral("Invalid value for key \"%1\": %2").arg(pathOf(key), what));
}

const JsonValue *JsonFields::present(const QString &key) const
{
    const auto it = m_object->constFind(key);
    if (it == m_object->constEnd() || it->isNull())
        return nullptr;
    return &*it;
}

const JsonValue &JsonFields::requiredValue(const QString &key) const
{
    const JsonValue *value = present(key);
    if (!value)
        missing(key);
    return *value;
}

qint64 JsonFields::requiredInt(const QString &key) const
{
    const std::optional<qint64> number = requiredValue(key).intValue();
    if (!number)
        mismatch(key, "a whole number");
    return *number;
}

double JsonFields::requiredDouble(const QString &key) const
{
    const std::optional<double> number = requiredValue(key).numberValue();
    if (!number)
        mismatch(key, "a number");
    return *number;
}

QString JsonFields::requiredString(const QString &key) const
{
    const QString *text = requiredValue(key).string();
    if (!text)
        mismatch(key, "a string");
    return *text;
}

JsonObject JsonFields::requiredObject(const QString &key) const
{
    const JsonObject *object = requiredValue(key).object();
    if (!object)
        mismatch(key, "an object");
    return *object;
}

std::optional<qint64> JsonFields::optionalInt(const QString &key) const
{
    return present(key) ? std::optional(requiredInt(key)) : std::nullopt;
}

std::optional<QString> JsonFields::optionalString(const QString &key) const
{
    return present(key) ? std::optional(requiredString(key)) : std::nullopt;
}

std::optional<JsonObject> JsonFields::optionalObject(const QString &key) const
{
    return present(key) ? std::optional(requiredObject(key)) : std::nullopt;
}
