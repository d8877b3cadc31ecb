#include "tours/TourJson.h"

#include "foundation/Iso8601.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Dates become their text form; everything else stays as the record wrote it.
QVariant toJsonShape(const QVariant &value, const QString &path)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return formatInternetDateTime(value.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
        // QJsonDocument would write null for these.
        if (!std::isfinite(value.toDouble())) {
            throw TourEncodingError(
                QStringLiteral("The value for key \"%1\" is not a finite number.").arg(path));
        }
        return value;
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() =
                toJsonShape(it.value(), path.isEmpty() ? it.key() : path + u'.' + it.key());
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i] = toJsonShape(list[i], path + u'[' + QString::number(i) + u']');
        return list;
    }
    default:
        return value;
    }
}

} // namespace

QByteArray TourJsonEncoder::encode(const QVariantMap &tree)
{
    const QVariantMap shaped = toJsonShape(tree, QString()).toMap();
    // QJsonObject keeps its keys sorted, so the text is the same for the same record.
    return QJsonDocument(QJsonObject::fromVariantMap(shaped)).toJson(QJsonDocument::Indented);
}
