#include "api/TourCatalogRecords.h"

#include "api/CanonicalText.h"

namespace {

// A lenient field: a value of the wrong kind reads as absent instead of failing the
// record.
template<typename T>
std::optional<T> lenient(const RecordReader &r, QStringView key)
{
    try {
        return r.optional<T>(key);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

TourCategory TourCategory::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"id"), r.required<QString>(u"name"),
            lenient<qint64>(r, u"parent_id")};
}

void TourCategory::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.setIfPresent(u"parent_id", parentId);
}

TourCategoryListResponse TourCategoryListResponse::decode(const RecordReader &r)
{
    return {r.required<QList<TourCategory>>(u"categories")};
}

void TourCategoryListResponse::encode(RecordWriter &w) const
{
    w.set(u"categories", categories);
}

TourTagOption TourTagOption::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"id"), r.required<QString>(u"name"),
            lenient<QString>(r, u"color").value_or(defaultColor)};
}

void TourTagOption::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"color", color);
}

bool TourTagOption::operator==(const TourTagOption &other) const
{
    return id == other.id && canonicallyEqual(name, other.name) &&
           canonicallyEqual(color, other.color);
}

size_t qHash(const TourTagOption &tag, size_t seed)
{
    // Hash the normalised texts so that canonically equal tags hash alike.
    return qHashMulti(seed, tag.id, tag.name.normalized(QString::NormalizationForm_D),
                      tag.color.normalized(QString::NormalizationForm_D));
}

TourTagListResponse TourTagListResponse::decode(const RecordReader &r)
{
    return {r.required<QList<TourTagOption>>(u"tags")};
}

void TourTagListResponse::encode(RecordWriter &w) const
{
    w.set(u"tags", tags);
}

TourTagCreateRequest TourTagCreateRequest::decode(const RecordReader &r)
{
    return {r.required<QString>(u"name")};
}

void TourTagCreateRequest::encode(RecordWriter &w) const
{
    w.set(u"name", name);
}
