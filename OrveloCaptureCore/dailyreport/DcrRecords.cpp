#include "dailyreport/DcrRecords.h"

namespace {

QString pathOf(const RecordReader &r, QStringView key)
{
    return r.path().isEmpty() ? key.toString() : r.path() + u'.' + key.toString();
}

[[noreturn]] void fail(const RecordReader &r, QStringView key, const QString &text)
{
    throw DecodingError(QStringLiteral("%1 (key \"%2\")").arg(text, pathOf(r, key)));
}

std::optional<qint64> integerOf(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return std::nullopt;
    qint64 out = 0;
    if (!record_detail::decodeScalar(value, out))
        return std::nullopt;
    return out;
}

QString textOr(const RecordReader &r, QStringView key, const QString &fallback)
{
    return decodeOdooString(r, key).value_or(fallback);
}

} // namespace

std::optional<qint64> decodeOdooId(const RecordReader &r, QStringView key)
{
    const QVariant value = r.map().value(key.toString());
    if (record_detail::isNull(value) || value.metaType().id() == QMetaType::Bool)
        return std::nullopt;
    if (std::optional<qint64> id = integerOf(value))
        return id;
    if (value.metaType().id() == QMetaType::QVariantList) {
        const QVariantList pair = value.toList();
        return pair.isEmpty() ? std::nullopt : integerOf(pair.first());
    }
    fail(r, key, QStringLiteral("Expected a record id, [id, name] or false"));
}

std::optional<QString> decodeOdooString(const RecordReader &r, QStringView key)
{
    const QVariant value = r.map().value(key.toString());
    if (record_detail::isNull(value) || value.metaType().id() == QMetaType::Bool)
        return std::nullopt;
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    fail(r, key, QStringLiteral("Expected text or false"));
}

DcrSite DcrSite::decode(const RecordReader &r)
{
    DcrSite site;
    site.id = r.required<qint64>(u"id");
    site.name = textOr(r, u"name", {});
    return site;
}

void DcrSite::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
}

DcrCategory DcrCategory::decode(const RecordReader &r)
{
    DcrCategory category;
    category.id = r.required<qint64>(u"id");
    category.name = textOr(r, u"name", {});
    category.completeName = textOr(r, u"complete_name", category.name);
    category.parentId = decodeOdooId(r, u"parent_id");
    return category;
}

void DcrCategory::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"complete_name", completeName);
    w.setIfPresent(u"parent_id", parentId);
}

DcrContextResponse DcrContextResponse::decode(const RecordReader &r)
{
    DcrContextResponse context;
    context.sites = r.required<QList<DcrSite>>(u"sites");
    context.categories = r.required<QList<DcrCategory>>(u"categories");
    return context;
}

void DcrContextResponse::encode(RecordWriter &w) const
{
    w.set(u"sites", sites);
    w.set(u"categories", categories);
}

DcrLineDTO DcrLineDTO::decode(const RecordReader &r)
{
    DcrLineDTO line;
    line.id = r.required<qint64>(u"id");
    line.title = textOr(r, u"title", {});
    line.description = decodeOdooString(r, u"description");
    line.activityType = textOr(r, u"activity_type", {});
    if (line.activityType.isEmpty())
        line.activityType = QStringLiteral("today");
    line.categoryId = decodeOdooId(r, u"category_id");
    line.sequence = integerOf(r.map().value(QStringLiteral("sequence"))).value_or(0);
    line.clientUuid = decodeOdooString(r, u"client_uuid");
    return line;
}

DcrDetailDTO DcrDetailDTO::decode(const RecordReader &r)
{
    DcrDetailDTO detail;
    detail.id = r.required<qint64>(u"id");
    detail.state = textOr(r, u"state", QStringLiteral("draft"));
    const std::optional<qint64> site = decodeOdooId(r, u"site_id");
    if (!site)
        fail(r, u"site_id", QStringLiteral("The entry has no site"));
    detail.siteId = *site;
    detail.detailDate = textOr(r, u"detail_date", {});
    // Absent or null means no lines; false is no list at all and fails.
    detail.lines = r.value<QList<DcrLineDTO>>(u"lines", {});
    return detail;
}

DcrTodayResponse DcrTodayResponse::decode(const RecordReader &r)
{
    DcrTodayResponse today;
    today.reportId = decodeOdooId(r, u"report_id");
    today.detail = r.required<DcrDetailDTO>(u"detail");
    return today;
}

DcrLineAddResponse DcrLineAddResponse::decode(const RecordReader &r)
{
    DcrLineAddResponse added;
    added.lineId = r.required<qint64>(u"line_id");
    added.clientUuid = decodeOdooString(r, u"client_uuid");
    const QVariant duplicate = r.map().value(QStringLiteral("duplicate"));
    added.duplicate = duplicate.metaType().id() == QMetaType::Bool && duplicate.toBool();
    return added;
}

DcrLineUpdateResponse DcrLineUpdateResponse::decode(const RecordReader &r)
{
    DcrLineUpdateResponse updated;
    updated.lineId = r.required<qint64>(u"line_id");
    try {
        const QList<QString> names = r.value<QList<QString>>(u"updated", {});
        updated.updated = QStringList(names.begin(), names.end());
    } catch (const DecodingError &) {
        updated.updated.clear();
    }
    return updated;
}

DcrPhotoUploadResponse DcrPhotoUploadResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"attachment_id")};
}

void DcrPhotoUploadResponse::encode(RecordWriter &w) const
{
    w.set(u"attachment_id", attachmentId);
}

DcrSubmitResponse DcrSubmitResponse::decode(const RecordReader &r)
{
    return {r.required<QString>(u"state")};
}

void DcrSubmitResponse::encode(RecordWriter &w) const
{
    w.set(u"state", state);
}

DcrDetailCreateRequest DcrDetailCreateRequest::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"site_id"), r.required<QString>(u"detail_date")};
}

void DcrDetailCreateRequest::encode(RecordWriter &w) const
{
    w.set(u"site_id", siteId);
    w.set(u"detail_date", detailDate);
}

void DcrLineAddRequest::encode(RecordWriter &w) const
{
    w.set(u"detail_id", detailId);
    w.set(u"title", title);
    w.set(u"description", description);
    w.set(u"activity_type", activityType);
    w.setIfPresent(u"category_id", categoryId);
    w.set(u"sequence", sequence);
    w.setIfPresent(u"client_uuid", clientUuid);
}

void DcrLineUpdateRequest::encode(RecordWriter &w) const
{
    w.set(u"line_id", lineId);
    w.set(u"title", title);
    w.set(u"description", description);
    w.set(u"activity_type", activityType);
    if (categoryId)
        w.set(u"category_id", *categoryId);
    else
        w.set(u"category_id", QVariant::fromValue(nullptr));
}

DcrPhotoUploadRequest DcrPhotoUploadRequest::decode(const RecordReader &r)
{
    DcrPhotoUploadRequest photo;
    photo.detailId = r.required<qint64>(u"detail_id");
    photo.filename = r.required<QString>(u"filename");
    photo.data = r.required<QString>(u"data");
    photo.mimetype = r.required<QString>(u"mimetype");
    photo.clientUuid = r.optional<QString>(u"client_uuid");
    return photo;
}

void DcrPhotoUploadRequest::encode(RecordWriter &w) const
{
    w.set(u"detail_id", detailId);
    w.set(u"filename", filename);
    w.set(u"data", data);
    w.set(u"mimetype", mimetype);
    w.setIfPresent(u"client_uuid", clientUuid);
}

DcrSubmitRequest DcrSubmitRequest::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"detail_id")};
}

void DcrSubmitRequest::encode(RecordWriter &w) const
{
    w.set(u"detail_id", detailId);
}
