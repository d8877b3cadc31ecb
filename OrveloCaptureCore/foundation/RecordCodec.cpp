#include "RecordCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace record_detail {

void throwTypeMismatch(const QString &path, const char *expected)
{
    throw DecodingError(QStringLiteral("The value for key \"%1\" is not of type %2.")
                            .arg(path, QString::fromLatin1(expected)));
}

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

static bool isIntegerType(int id)
{
    return id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt ||
           id == QMetaType::ULongLong || id == QMetaType::Long || id == QMetaType::ULong ||
           id == QMetaType::Short || id == QMetaType::UShort;
}

bool decodeScalar(const QVariant &value, bool &out)
{
    if (value.metaType().id() != QMetaType::Bool)
        return false;
    out = value.toBool();
    return true;
}

bool decodeScalar(const QVariant &value, qint64 &out)
{
    const int id = value.metaType().id();
    if (isIntegerType(id)) {
        if ((id == QMetaType::ULongLong || id == QMetaType::ULong) &&
            value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = value.toLongLong();
        return true;
    }
    if (id == QMetaType::Double || id == QMetaType::Float) {
        const double d = value.toDouble();
        // 2^63 is the first double past the qint64 range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0)
            return false;
        out = qint64(d);
        return true;
    }
    return false;
}

bool decodeScalar(const QVariant &value, int &out)
{
    qint64 wide = 0;
    if (!decodeScalar(value, wide) || wide < std::numeric_limits<int>::min() ||
        wide > std::numeric_limits<int>::max())
        return false;
    out = int(wide);
    return true;
}

bool decodeScalar(const QVariant &value, double &out)
{
    const int id = value.metaType().id();
    if (id != QMetaType::Double && id != QMetaType::Float && !isIntegerType(id))
        return false;
    out = value.toDouble();
    return true;
}

bool decodeScalar(const QVariant &value, QString &out)
{
    if (value.metaType().id() != QMetaType::QString)
        return false;
    out = value.toString();
    return true;
}

bool decodeScalar(const QVariant &value, QByteArray &out)
{
    if (value.metaType().id() != QMetaType::QByteArray)
        return false;
    out = value.toByteArray();
    return true;
}

bool decodeScalar(const QVariant &value, QDateTime &out)
{
    if (value.metaType().id() != QMetaType::QDateTime)
        return false;
    out = value.toDateTime();
    return true;
}

bool decodeScalar(const QVariant &value, QVariantMap &out)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        return false;
    out = value.toMap();
    return true;
}

bool decodeScalar(const QVariant &value, QVariant &out)
{
    out = value;
    return true;
}

} // namespace record_detail

RecordReader::RecordReader(const QVariant &value, QString path) : m_path(std::move(path))
{
    if (value.metaType().id() != QMetaType::QVariantMap) {
        throw DecodingError(m_path.isEmpty()
                                ? QStringLiteral("Expected a dictionary.")
                                : QStringLiteral("The value for key \"%1\" is not a dictionary.")
                                      .arg(m_path));
    }
    m_map = value.toMap();
}

QVariant parseJsonObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The data is not valid JSON: %1.").arg(error.errorString()));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("Expected a JSON object."));
    return document.object().toVariantMap();
}

QByteArray serializeJson(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}
