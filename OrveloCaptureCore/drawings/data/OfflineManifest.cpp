#include "drawings/data/OfflineManifest.h"

#include "foundation/Iso8601.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QDateTime requiredDate(const RecordReader &r, QStringView key)
{
    const QString text = r.required<QString>(key);
    const std::optional<QDateTime> date = parseInternetDateTime(text);
    if (!date) {
        throw DecodingError(
            QStringLiteral("The value for key \"%1\" is not a date: \"%2\".")
                .arg(r.path().isEmpty() ? key.toString() : r.path() + u'.' + key.toString(), text));
    }
    return *date;
}

} // namespace

OfflineSheetEntry OfflineSheetEntry::decode(const RecordReader &r)
{
    OfflineSheetEntry e;
    e.sheetRevisionId = r.required<qint64>(u"sheetRevisionId");
    e.documentNumber = r.required<QString>(u"documentNumber");
    e.sheetNo = r.required<QString>(u"sheetNo");
    e.revision = r.required<QString>(u"revision");
    e.title = r.required<QString>(u"title");
    e.discipline = r.optional<QString>(u"discipline");
    e.sha256 = r.required<QString>(u"sha256");
    e.size = r.required<qint64>(u"size");
    e.updatedAt = r.required<QString>(u"updatedAt");
    e.viewerPath = r.required<QString>(u"viewerPath");
    e.fileName = r.required<QString>(u"fileName");
    e.downloadedAt = requiredDate(r, u"downloadedAt");
    return e;
}

void OfflineSheetEntry::encode(RecordWriter &w) const
{
    w.set(u"sheetRevisionId", sheetRevisionId);
    w.set(u"documentNumber", documentNumber);
    w.set(u"sheetNo", sheetNo);
    w.set(u"revision", revision);
    w.set(u"title", title);
    w.setIfPresent(u"discipline", discipline);
    w.set(u"sha256", sha256);
    w.set(u"size", size);
    w.set(u"updatedAt", updatedAt);
    w.set(u"viewerPath", viewerPath);
    w.set(u"fileName", fileName);
    w.set(u"downloadedAt", formatInternetDateTime(downloadedAt));
}

const OfflineSheetEntry *OfflineManifest::entry(qint64 sheetRevisionId) const
{
    for (const OfflineSheetEntry &e : entries) {
        if (e.sheetRevisionId == sheetRevisionId)
            return &e;
    }
    return nullptr;
}

const OfflineSheetEntry *OfflineManifest::entry(const QString &documentNumber,
                                                const QString &sheetNo) const
{
    for (const OfflineSheetEntry &e : entries) {
        if (e.documentNumber == documentNumber && e.sheetNo == sheetNo)
            return &e;
    }
    return nullptr;
}

OfflineManifest OfflineManifest::decode(const RecordReader &r)
{
    OfflineManifest m;
    m.version = r.required<qint64>(u"version");
    m.projectId = r.required<qint64>(u"projectId");
    m.projectName = r.required<QString>(u"projectName");
    m.pinned = r.required<bool>(u"pinned");
    m.generatedAt = r.optional<QString>(u"generatedAt");
    if (r.contains(u"syncedAt"))
        m.syncedAt = requiredDate(r, u"syncedAt");
    m.entries = r.required<QList<OfflineSheetEntry>>(u"entries");
    return m;
}

void OfflineManifest::encode(RecordWriter &w) const
{
    w.set(u"version", version);
    w.set(u"projectId", projectId);
    w.set(u"projectName", projectName);
    w.set(u"pinned", pinned);
    w.setIfPresent(u"generatedAt", generatedAt);
    if (syncedAt)
        w.set(u"syncedAt", formatInternetDateTime(*syncedAt));
    w.set(u"entries", entries);
}

QByteArray OfflineManifest::toJson() const
{
    RecordWriter writer;
    encode(writer);
    // QJsonObject keeps its keys sorted, so every level comes out in key order.
    return QJsonDocument(QJsonObject::fromVariantMap(writer.map())).toJson(QJsonDocument::Indented);
}

OfflineManifest OfflineManifest::fromJson(const QByteArray &json)
{
    return decodeJsonRecord<OfflineManifest>(json);
}
