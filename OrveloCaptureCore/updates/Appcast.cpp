#include "updates/Appcast.h"

#include <QXmlStreamReader>

namespace {

// The component's leading digits without leading zeros ("" for none, which is 0).
QStringView numberPart(QStringView component)
{
    qsizetype end = 0;
    while (end < component.size() && component.at(end).isDigit() &&
           component.at(end).unicode() < 128)
        ++end;
    QStringView digits = component.left(end);
    while (!digits.isEmpty() && digits.front() == u'0')
        digits = digits.mid(1);
    return digits;
}

int compareNumbers(QStringView a, QStringView b)
{
    // Digit runs of any length: the longer is larger, else the text order is the number order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

AppcastItem readItem(QXmlStreamReader &xml)
{
    AppcastItem item;
    while (xml.readNextStartElement()) {
        const bool ours = xml.namespaceUri() == Appcast::xmlNamespace;
        const bool plain = xml.namespaceUri().isEmpty();
        const QStringView name = xml.name();
        if (plain && name == u"title") {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (plain && name == u"description") {
            item.releaseNotes =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (ours && name == u"version") {
            item.version = xml.readElementText().trimmed();
        } else if (ours && name == u"shortVersion") {
            item.shortVersion = xml.readElementText().trimmed();
        } else if (plain && name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            item.url = QUrl(attributes.value(QString(), QStringLiteral("url")).toString().trimmed(),
                            QUrl::StrictMode);
            bool ok = false;
            const qint64 length =
                attributes.value(QString(), QStringLiteral("length")).toLongLong(&ok);
            item.length = ok && length >= 0 ? length : -1;
            item.signature =
                attributes.value(Appcast::xmlNamespace, QStringLiteral("ed25519Signature"))
                    .toString()
                    .trimmed();
            item.release = attributes.value(Appcast::xmlNamespace, QStringLiteral("release"))
                               .toString()
                               .trimmed();
            item.releaseSignature =
                attributes.value(Appcast::xmlNamespace, QStringLiteral("releaseSignature"))
                    .toString()
                    .trimmed();
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    return item;
}

bool isComplete(const AppcastItem &item)
{
    return !item.shortVersion.isEmpty() && item.shortVersion.front().isDigit() &&
           item.url.isValid() && !item.url.isRelative() && !item.signature.isEmpty();
}

} // namespace

std::vector<AppcastItem> Appcast::parse(const QByteArray &xml)
{
    if (xml.size() > maxFeedBytes)
        throw AppcastError(
            QStringLiteral("The update feed is larger than %1 bytes.").arg(maxFeedBytes));
    QXmlStreamReader reader(xml);
    std::vector<AppcastItem> items;
    if (!reader.readNextStartElement() || reader.name() != u"rss")
        throw AppcastError(QStringLiteral("The update feed is not an RSS feed."));
    while (reader.readNextStartElement()) {
        if (reader.name() != u"channel") {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() != u"item") {
                reader.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(reader);
            if (isComplete(item))
                items.push_back(std::move(item));
        }
    }
    if (reader.hasError())
        throw AppcastError(
            QStringLiteral("The update feed is not well-formed: %1").arg(reader.errorString()));
    return items;
}

int Appcast::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView x = i < left.size() ? numberPart(left.at(i)) : QStringView();
        const QStringView y = i < right.size() ? numberPart(right.at(i)) : QStringView();
        if (const int order = compareNumbers(x, y))
            return order;
    }
    return 0;
}

int Appcast::compareToRunning(const AppcastItem &item, const QString &runningShortVersion,
                              const QString &runningBuild)
{
    if (const int order = compareVersions(item.shortVersion, runningShortVersion))
        return order;
    return compareVersions(item.version, runningBuild);
}
