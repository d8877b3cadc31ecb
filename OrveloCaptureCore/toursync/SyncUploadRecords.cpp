#include "toursync/SyncUploadRecords.h"

#include "foundation/RecordCodec.h"

#include <array>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace {

struct StateName
{
    SyncFileState state;
    const char16_t *text;
};

constexpr std::array<StateName, 4> stateNames{{
    {SyncFileState::pending, u"pending"},
    {SyncFileState::uploading, u"uploading"},
    {SyncFileState::complete, u"complete"},
    {SyncFileState::failed, u"failed"},
}};

QString textOf(SyncFileState state)
{
    for (const StateName &name : stateNames) {
        if (name.state == state)
            return QString::fromUtf16(name.text);
    }
    Q_UNREACHABLE();
}

SyncFileState stateFrom(const QString &text, const QString &path)
{
    for (const StateName &name : stateNames) {
        if (text == QStringView(name.text))
            return name.state;
    }
    throw DecodingError(QStringLiteral("Unknown state \"%1\" at \"%2\".").arg(text, path));
}

QJsonObject encodeEntry(const SyncFileEntry &entry)
{
    QJsonObject object{
        {QStringLiteral("sha256"), entry.sha256},       {QStringLiteral("size"), entry.size},
        {QStringLiteral("mime"), entry.mime},           {QStringLiteral("name"), entry.name},
        {QStringLiteral("purpose"), entry.purpose},     {QStringLiteral("variant"), entry.variant},
        {QStringLiteral("state"), textOf(entry.state)}, {QStringLiteral("offset"), entry.offset},
        {QStringLiteral("restarts"), entry.restarts},
    };
    if (entry.uploadId)
        object.insert(QStringLiteral("uploadId"), *entry.uploadId);
    if (entry.failure)
        object.insert(QStringLiteral("failure"), *entry.failure);
    return object;
}

SyncFileEntry decodeEntry(const QString &key, const QVariant &value)
{
    const RecordReader r(value, QStringLiteral("files.") + key);
    SyncFileEntry entry;
    entry.sha256 = r.required<QString>(u"sha256");
    // The key names the blob file: it must be the fingerprint itself, never a path.
    if (!isSyncFingerprint(key) || entry.sha256 != key)
        throw DecodingError(QStringLiteral("Key \"%1\" is not the entry's fingerprint.").arg(key));
    entry.size = r.required<qint64>(u"size");
    entry.mime = r.required<QString>(u"mime");
    entry.name = r.required<QString>(u"name");
    entry.purpose = r.required<QString>(u"purpose");
    entry.variant = r.required<QString>(u"variant");
    entry.state = stateFrom(r.required<QString>(u"state"), r.path());
    entry.uploadId = r.optional<QString>(u"uploadId");
    entry.offset = r.required<qint64>(u"offset");
    entry.failure = r.optional<QString>(u"failure");
    entry.restarts = r.required<int>(u"restarts");
    return entry;
}

} // namespace

bool isSyncFingerprint(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QByteArray SyncUploadQueueState::encode() const
{
    // QJsonObject keeps its keys sorted, so the file reads the same for the same queue.
    QJsonObject filesObject;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        filesObject.insert(it.key(), encodeEntry(it.value()));
    QJsonObject toursObject;
    for (auto it = tours.cbegin(); it != tours.cend(); ++it)
        toursObject.insert(it.key(), QJsonArray::fromStringList(it.value()));
    const QJsonObject root{{QStringLiteral("files"), filesObject},
                           {QStringLiteral("tours"), toursObject}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SyncUploadQueueState> SyncUploadQueueState::decode(const QByteArray &json)
{
    try {
        const RecordReader r(parseJsonObject(json));
        SyncUploadQueueState state;
        const QVariantMap files = r.required<QVariantMap>(u"files");
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            state.files.insert(it.key(), decodeEntry(it.key(), it.value()));
        const QVariantMap tours = r.required<QVariantMap>(u"tours");
        for (auto it = tours.cbegin(); it != tours.cend(); ++it)
            state.tours.insert(it.key(), record_detail::Decode<QStringList>::from(
                                             it.value(), QStringLiteral("tours.") + it.key()));
        return state;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}
