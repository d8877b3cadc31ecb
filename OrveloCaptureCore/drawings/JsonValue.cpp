#include "drawings/JsonValue.h"

#include "api/CanonicalText.h"
#include "foundation/RecordCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVarLengthArray>

namespace {

JsonValue fromQt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return JsonValue(value.toBool());
    case QJsonValue::Double:
        return JsonValue(value.toDouble());
    case QJsonValue::String:
        return JsonValue(value.toString());
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        JsonArray array;
        array.reserve(source.size());
        for (const QJsonValue &element : source)
            array.append(fromQt(element));
        return JsonValue(std::move(array));
    }
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        JsonObject object;
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), fromQt(it.value()));
        return JsonValue(std::move(object));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return JsonValue();
}

// Rounds halves away from zero, as the integrality test of numbers is defined.
bool isIntegral(double value)
{
    return std::isfinite(value) && std::round(value) == value;
}

// Appends one byte of a string's UTF-8 form, escaped as JSON requires.
void writeStringByte(QByteArray &out, unsigned char unit)
{
    static const char hex[] = "0123456789abcdef";
    switch (unit) {
    case '"':
        out.append("\\\"", 2);
        break;
    case '\\':
        out.append("\\\\", 2);
        break;
    case '\n':
        out.append("\\n", 2);
        break;
    case '\r':
        out.append("\\r", 2);
        break;
    case '\t':
        out.append("\\t", 2);
        break;
    case '\b':
        out.append("\\b", 2);
        break;
    case '\f':
        out.append("\\f", 2);
        break;
    default:
        if (unit < 0x20) {
            const char escaped[] = {'\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xf]};
            out.append(escaped, sizeof escaped);
        } else {
            out.append(char(unit));
        }
    }
}

void writeString(QByteArray &out, const QString &text)
{
    out.append('"');
    // Most keys and values are ASCII, whose UTF-16 units are their UTF-8 bytes: no
    // conversion (and no allocation) is needed for them.
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.unicode() < 0x80; });
    if (ascii) {
        for (const QChar unit : text)
            writeStringByte(out, static_cast<unsigned char>(unit.unicode()));
    } else {
        for (const char byte : text.toUtf8())
            writeStringByte(out, static_cast<unsigned char>(byte));
    }
    out.append('"');
}

bool writeNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        return false;
    char buffer[64];
    if (isIntegral(value) && std::fabs(value) < 1e15) {
        // -0.0 becomes 0 here.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, qint64(value));
        out.append(buffer, result.ptr - buffer);
        return true;
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
    // Large integral values come out in plain digits; keep them visibly floating-point.
    if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
        out.append(".0", 2);
    return true;
}

// With `reuseMembers`, a member object that shares its data with an earlier member
// (a stored markup's object and its server copy, usually) is copied from the bytes
// already written instead of being written again.
bool write(QByteArray &out, const JsonValue &value, bool reuseMembers = false)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        out.append("null");
        return true;
    case JsonValue::Type::Bool:
        out.append(*value.boolValue() ? "true" : "false");
        return true;
    case JsonValue::Type::Number:
        return writeNumber(out, *value.numberValue());
    case JsonValue::Type::String:
        writeString(out, *value.string());
        return true;
    case JsonValue::Type::Array: {
        out.append('[');
        bool first = true;
        for (const JsonValue &element : *value.array()) {
            if (!first)
                out.append(',');
            first = false;
            if (!write(out, element))
                return false;
        }
        out.append(']');
        return true;
    }
    case JsonValue::Type::Object: {
        const JsonObject &object = *value.object();
        // The map is in UTF-16 order, which differs from code point order only above
        // U+FFFF; sorting its entries in place avoids a copy and a lookup per key.
        QVarLengthArray<std::pair<const QString *, const JsonValue *>, 16> entries;
        entries.reserve(object.size());
        for (auto it = object.cbegin(); it != object.cend(); ++it)
            entries.append({&it.key(), &it.value()});
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return codePointLess(*a.first, *b.first); });
        struct Written
        {
            const JsonObject *object;
            qsizetype start;
            qsizetype size;
        };
        QVarLengthArray<Written, 4> written;
        out.append('{');
        bool first = true;
        for (const auto &[key, member] : entries) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, *key);
            out.append(':');
            const JsonObject *memberObject = reuseMembers ? member->object() : nullptr;
            if (memberObject) {
                const auto same =
                    std::find_if(written.cbegin(), written.cend(), [&](const Written &w) {
                        return w.object->isSharedWith(*memberObject);
                    });
                if (same != written.cend()) {
                    const QByteArray copy = out.sliced(same->start, same->size);
                    out.append(copy);
                    continue;
                }
            }
            const qsizetype start = out.size();
            if (!write(out, *member))
                return false;
            if (memberObject)
                written.append({memberObject, start, out.size() - start});
        }
        out.append('}');
        return true;
    }
    }
    return false;
}

// Maps a UTF-16 unit so that unit order equals code point order: surrogates (which
// stand for characters above U+FFFF) move above U+E000..U+FFFF.
char16_t codePointRank(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char16_t(unit + 0x2000);
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    return unit;
}

} // namespace

JsonValue JsonValue::parse(QByteArrayView json)
{
    // Qt's parser takes only an object or an array at the top; wrapping the text in an
    // array lets scalars through, and a one-element check keeps "1,2" out.
    QByteArray wrapped;
    wrapped.reserve(json.size() + 2);
    wrapped.append('[');
    wrapped.append(json);
    wrapped.append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw DecodingError(
            QStringLiteral("The data is not valid JSON (%1).").arg(error.errorString()));
    const QJsonArray top = document.array();
    if (top.size() != 1)
        throw DecodingError(QStringLiteral("The data is not one JSON value."));
    return fromQt(top.first());
}

std::optional<bool> JsonValue::boolValue() const
{
    if (m_type != Type::Bool)
        return std::nullopt;
    return m_bool;
}

std::optional<double> JsonValue::numberValue() const
{
    if (m_type != Type::Number)
        return std::nullopt;
    return m_number;
}

std::optional<qint64> JsonValue::intValue() const
{
    if (m_type != Type::Number || !isIntegral(m_number))
        return std::nullopt;
    // 2^63 is exact as a double; the range is [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    if (m_number < -limit || m_number >= limit)
        return std::nullopt;
    return qint64(m_number);
}

std::optional<QByteArray> JsonValue::encoded() const
{
    QByteArray out;
    out.reserve(256);
    if (!write(out, *this, true))
        return std::nullopt;
    return out;
}

QByteArray JsonValue::data() const
{
    return encoded().value_or(QByteArrayLiteral("null"));
}

bool operator==(const JsonValue &a, const JsonValue &b)
{
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case JsonValue::Type::Null:
        return true;
    case JsonValue::Type::Bool:
        return a.m_bool == b.m_bool;
    case JsonValue::Type::Number:
        return a.m_number == b.m_number;
    case JsonValue::Type::String:
        return canonicallyEqual(a.m_string, b.m_string);
    case JsonValue::Type::Array:
        return a.m_array == b.m_array;
    case JsonValue::Type::Object:
        return a.m_object == b.m_object;
    }
    return false;
}

bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t left = codePointRank(a[i].unicode());
        const char16_t right = codePointRank(b[i].unicode());
        if (left != right)
            return left < right;
    }
    return a.size() < b.size();
}
