#pragma once

#include "OrveloError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <type_traits>
#include <vector>

// Records (server requests and answers, document models) decode from and encode to
// QVariant trees, the common shape of JSON (QJsonDocument::toVariant) and property
// lists (PropertyList.h). Like a Codable type, a record names its keys exactly:
//
//   struct APIError {
//       QString error;
//       static APIError decode(const RecordReader &r) { return {r.required<QString>(u"error")}; }
//       void encode(RecordWriter &w) const { w.set(u"error", error); }
//   };
//
// Unknown keys are ignored. A missing required key or a value of the wrong type
// throws DecodingError naming the key path. Integers accept only integral numbers;
// reals accept any number; booleans accept only booleans; a null counts as absent.

class DecodingError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

class RecordReader;
class RecordWriter;

namespace record_detail {

template<typename T>
concept DecodableRecord = requires(const RecordReader &r) {
    { T::decode(r) } -> std::same_as<T>;
};
template<typename T>
concept EncodableRecord = requires(const T &t, RecordWriter &w) { t.encode(w); };

[[noreturn]] void throwTypeMismatch(const QString &path, const char *expected);

bool decodeScalar(const QVariant &value, bool &out);
bool decodeScalar(const QVariant &value, qint64 &out);
bool decodeScalar(const QVariant &value, int &out);
bool decodeScalar(const QVariant &value, double &out);
bool decodeScalar(const QVariant &value, QString &out);
bool decodeScalar(const QVariant &value, QByteArray &out);
bool decodeScalar(const QVariant &value, QDateTime &out);
bool decodeScalar(const QVariant &value, QVariantMap &out);
bool decodeScalar(const QVariant &value, QVariant &out);

bool isNull(const QVariant &value);

template<typename T>
struct Decode
{
    static T from(const QVariant &value, const QString &path);
};

} // namespace record_detail

class RecordReader
{
public:
    // Throws DecodingError when `value` is not a dictionary.
    explicit RecordReader(const QVariant &value, QString path = {});

    template<typename T>
    T required(QStringView key) const
    {
        const QVariant value = m_map.value(key.toString());
        if (record_detail::isNull(value))
            throw DecodingError(QStringLiteral("Missing value for key \"%1\".").arg(pathOf(key)));
        return record_detail::Decode<T>::from(value, pathOf(key));
    }

    // Absent when the key is missing or null; a present value of the wrong type throws.
    template<typename T>
    std::optional<T> optional(QStringView key) const
    {
        const QVariant value = m_map.value(key.toString());
        if (record_detail::isNull(value))
            return std::nullopt;
        return record_detail::Decode<T>::from(value, pathOf(key));
    }

    // Like optional(), with `fallback` when absent.
    template<typename T>
    T value(QStringView key, T fallback) const
    {
        return optional<T>(key).value_or(std::move(fallback));
    }

    bool contains(QStringView key) const { return !record_detail::isNull(m_map.value(key.toString())); }
    const QVariantMap &map() const { return m_map; }
    const QString &path() const { return m_path; }

private:
    QString pathOf(QStringView key) const
    {
        return m_path.isEmpty() ? key.toString() : m_path + u'.' + key.toString();
    }

    QVariantMap m_map;
    QString m_path;
};

class RecordWriter
{
public:
    template<typename T>
    void set(QStringView key, const T &value)
    {
        m_map.insert(key.toString(), toVariant(value));
    }

    // Leaves the key out when the value is absent.
    template<typename T>
    void setIfPresent(QStringView key, const std::optional<T> &value)
    {
        if (value)
            set(key, *value);
    }

    const QVariantMap &map() const { return m_map; }

    template<typename T>
    static QVariant toVariant(const T &value)
    {
        if constexpr (record_detail::EncodableRecord<T>) {
            RecordWriter nested;
            value.encode(nested);
            return nested.map();
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) {
            return QVariant(qlonglong(value));
        } else if constexpr (requires { typename T::value_type; } &&
                             !std::is_same_v<T, QString> && !std::is_same_v<T, QByteArray> &&
                             !std::is_same_v<T, QVariantMap> && !std::is_same_v<T, QVariantList>) {
            QVariantList list;
            for (const auto &item : value)
                list.append(toVariant(item));
            return list;
        } else {
            return QVariant::fromValue(value);
        }
    }

private:
    QVariantMap m_map;
};

namespace record_detail {

template<typename T>
T Decode<T>::from(const QVariant &value, const QString &path)
{
    if constexpr (DecodableRecord<T>) {
        return T::decode(RecordReader(value, path));
    } else {
        T out{};
        if (!decodeScalar(value, out))
            throwTypeMismatch(path, QMetaType::fromType<T>().name());
        return out;
    }
}

template<typename T>
struct Decode<std::vector<T>>
{
    static std::vector<T> from(const QVariant &value, const QString &path)
    {
        if (value.metaType().id() != QMetaType::QVariantList &&
            value.metaType().id() != QMetaType::QStringList)
            throwTypeMismatch(path, "array");
        const QVariantList list = value.toList();
        std::vector<T> out;
        out.reserve(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            out.push_back(Decode<T>::from(list[i], path + u'[' + QString::number(i) + u']'));
        return out;
    }
};

template<typename T>
struct Decode<QList<T>>
{
    static QList<T> from(const QVariant &value, const QString &path)
    {
        const std::vector<T> items = Decode<std::vector<T>>::from(value, path);
        return QList<T>(items.begin(), items.end());
    }
};

} // namespace record_detail

// JSON text to a record; throws DecodingError when the text is not a JSON object or
// does not match the record.
QVariant parseJsonObject(const QByteArray &json);

template<typename T>
T decodeJsonRecord(const QByteArray &json)
{
    return T::decode(RecordReader(parseJsonObject(json)));
}

QByteArray serializeJson(const QVariantMap &map);

template<typename T>
QByteArray encodeJsonRecord(const T &record)
{
    RecordWriter writer;
    record.encode(writer);
    return serializeJson(writer.map());
}
