#pragma once

#include <concepts>
#include <cstddef>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

class JsonValue;
using JsonArray = QList<JsonValue>;
using JsonObject = QMap<QString, JsonValue>;

// A JSON value as the markup outbox, the server and the markup editor page exchange it.
// Every number is a double, integral or not. Written by our own encoder: keys sorted by
// code point, integral numbers below 1e15 in magnitude as integers, other numbers in the
// shortest form that reads back to the same double.
class JsonValue
{
public:
    enum class Type { Bool, Number, String, Array, Object, Null };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_type(Type::Bool), m_bool(value) {}
    JsonValue(double value) : m_type(Type::Number), m_number(value) {}
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool>) JsonValue(Integer value) : JsonValue(double(value)) {}
    JsonValue(QString value) : m_type(Type::String), m_string(std::move(value)) {}
    JsonValue(JsonArray value) : m_type(Type::Array), m_array(std::move(value)) {}
    JsonValue(JsonObject value) : m_type(Type::Object), m_object(std::move(value)) {}
    // A pointer (a C string, a payload accessor's result) would otherwise turn into a Bool.
    template<typename Pointee>
    JsonValue(const Pointee *) = delete;

    // Parses one JSON document of any kind (object, array or scalar). Throws
    // DecodingError for text that is not JSON.
    static JsonValue parse(QByteArrayView json);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }

    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    // The integer of a number that is integral (rounded halves away from zero, it equals
    // itself) and within the signed 64-bit range; none for anything else.
    std::optional<qint64> intValue() const;
    // The payload of that case, or nullptr for another case.
    const QString *string() const { return m_type == Type::String ? &m_string : nullptr; }
    const JsonArray *array() const { return m_type == Type::Array ? &m_array : nullptr; }
    const JsonObject *object() const { return m_type == Type::Object ? &m_object : nullptr; }

    // The encoded JSON; none when a number in it is not finite.
    std::optional<QByteArray> encoded() const;
    // The encoded JSON, or "null" when it cannot be encoded.
    QByteArray data() const;
    QString text() const { return QString::fromUtf8(data()); }

    // Same case and equal payload; strings (not keys) compare as canonically equivalent
    // Unicode, numbers by floating-point equality.
    friend bool operator==(const JsonValue &a, const JsonValue &b);

private:
    Type m_type = Type::Null;
    bool m_bool = false;
    double m_number = 0;
    QString m_string;
    JsonArray m_array;
    JsonObject m_object;
};

// Compares texts by Unicode code point, as JSON key order is defined here (UTF-16
// order differs for characters above U+FFFF against U+E000..U+FFFF).
bool codePointLess(const QString &a, const QString &b);
