#include "PropertyList.h"

#include "foundation/BinaryPropertyListCheck.h"
#include "foundation/BinaryPropertyListTable.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

#include <QDateTime>
#include <QMetaType>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace {

using bplist::referenceDate;

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

constexpr int maxDepth = 256;

plist_t toNode(const QVariant &value, int depth)
{
    if (depth > maxDepth)
        throw PropertyListError(QStringLiteral("The property list is nested too deeply."));
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        // Negative integers travel as their two's complement in eight bytes, which is
        // how binary property lists store signed integers.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        if (value.toULongLong() > uint64_t(std::numeric_limits<qint64>::max()))
            throw PropertyListError(QStringLiteral("An integer is too large for a property list."));
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        return plist_new_string(utf8.constData());
    }
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            throw PropertyListError(
                QStringLiteral("An invalid date cannot be stored in a property list."));
        const qint64 msecs = referenceDate().msecsTo(date);
        qint64 seconds = msecs / 1000;
        qint64 remainder = msecs % 1000;
        if (remainder < 0) {
            seconds -= 1;
            remainder += 1000;
        }
        // The parser holds 32-bit seconds; other dates would come back as other dates.
        if (!bplist::dateInRange(double(seconds)))
            throw PropertyListError(
                QStringLiteral("A date is out of the range of a property list."));
        return plist_new_date(int32_t(seconds), int32_t(remainder * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QVariant &item : value.toList())
            plist_array_append_item(array.get(), toNode(item, depth + 1));
        return array.release();
    }
    case QMetaType::QVariantMap: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(),
                                toNode(it.value(), depth + 1));
        return dict.release();
    }
    default:
        throw PropertyListError(
            QStringLiteral("A value of type %1 cannot be stored in a property list.")
                .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name()
                                                                 : "null")));
    }
}

QVariant fromNode(plist_t node, int depth)
{
    if (depth > maxDepth)
        throw PropertyListError(QStringLiteral("The property list is nested too deeply."));
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t raw = 0;
        plist_get_uint_val(node, &raw);
        return QVariant(qlonglong(static_cast<int64_t>(raw)));
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return QVariant(real);
    }
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        const QString result = QString::fromUtf8(text ? text : "");
        std::free(text);
        return QVariant(result);
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray result(bytes ? bytes : "", qsizetype(length));
        std::free(bytes);
        return QVariant(result);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // The parser hands the fraction without its sign; it has the sign of the
        // seconds, truncated toward zero (lost only within a second before 2001).
        if (seconds < 0)
            micros = -micros;
        return QVariant(bplist::dateFromReference(seconds, micros));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.append(fromNode(plist_array_get_item(node, i), depth + 1));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        std::unique_ptr<void, decltype(&std::free)> iterGuard(iter, &std::free);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            const QString name = QString::fromUtf8(key ? key : "");
            std::free(key);
            map.insert(name, fromNode(item, depth + 1));
        }
        return QVariant(map);
    }
    default:
        throw PropertyListError(
            QStringLiteral("The property list holds a value of an unsupported type."));
    }
}

// The XML reader of the parser recurses per element and trusts the document; refuse
// malformed or absurdly nested XML before it sees it.
void checkXmlPropertyList(const QByteArray &bytes, int maxDepth)
{
    QXmlStreamReader xml(bytes);
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
            throw PropertyListError(QStringLiteral("The property list is nested too deeply."));
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (xml.hasError()) {
        throw PropertyListError(
            QStringLiteral("The property list is not well-formed XML: %1").arg(xml.errorString()));
    }
}

} // namespace

QByteArray encodeBinaryPropertyList(const QVariant &value)
{
    PlistPtr root(toNode(value, 0));
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes)
        throw PropertyListError(QStringLiteral("The property list could not be encoded."));
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return result;
}

QVariant decodePropertyList(const QByteArray &bytes, qsizetype maxBytes)
{
    BinaryPropertyListLimits limits;
    limits.maxPayloadBytes = std::uint64_t(std::max<qsizetype>(maxBytes, 0));
    return decodePropertyList(bytes, maxBytes, limits);
}

QVariant decodePropertyList(const QByteArray &bytes, qsizetype maxBytes,
                            BinaryPropertyListLimits limits)
{
    if (bytes.size() > maxBytes)
        throw PropertyListError(QStringLiteral("The property list is too large."));
    if (bytes.isEmpty())
        throw PropertyListError(QStringLiteral("The property list is empty."));
    // The parser takes a 32-bit length.
    if (quint64(bytes.size()) > std::numeric_limits<uint32_t>::max())
        throw PropertyListError(QStringLiteral("The property list is too large."));
    // A list the size limit admits is never refused for holding its own bytes.
    limits.maxPayloadBytes =
        std::max<std::uint64_t>(limits.maxPayloadBytes, std::uint64_t(maxBytes));
    // The parser expands shared references, recurses per level and aborts on some
    // malformed input, so outside data is walked and bounded before it is parsed.
    if (bytes.startsWith("bplist"))
        checkBinaryPropertyList(bytes, limits);
    else
        checkXmlPropertyList(bytes, limits.maxDepth);

    plist_t raw = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &raw);
    if (!raw)
        throw PropertyListError(QStringLiteral("The property list is damaged."));
    PlistPtr root(raw);
    return fromNode(root.get(), 0);
}
