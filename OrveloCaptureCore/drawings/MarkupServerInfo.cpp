#include "drawings/MarkupServerInfo.h"

#include "drawings/JsonFields.h"
#include "api/CanonicalText.h"

namespace {

template <typename T>
void insertIfPresent(JsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, JsonValue(*value));
}

} // namespace

JsonObject CarriedTo::toJson() const
{
    JsonObject json{{QStringLiteral("uuid"), uuid}, {QStringLiteral("writeVersion"), writeVersion}};
    insertIfPresent(json, QStringLiteral("markup"), markup);
    return json;
}

CarriedTo CarriedTo::fromJson(const JsonValue &value, const QString &path)
{
    const JsonFields fields(value, path);
    return {fields.requiredString(QStringLiteral("uuid")),
            fields.requiredInt(QStringLiteral("writeVersion")),
            fields.optionalObject(QStringLiteral("markup"))};
}

bool operator==(const CarriedTo &a, const CarriedTo &b)
{
    return canonicallyEqual(a.uuid, b.uuid) && a.writeVersion == b.writeVersion &&
           a.markup == b.markup;
}

JsonObject MarkupServerInfo::toJson() const
{
    JsonObject json;
    insertIfPresent(json, QStringLiteral("markup"), markup);
    insertIfPresent(json, QStringLiteral("writeVersion"), writeVersion);
    insertIfPresent(json, QStringLiteral("currentSheetRevisionId"), currentSheetRevisionId);
    insertIfPresent(json, QStringLiteral("reason"), reason);
    if (carriedTo)
        json.insert(QStringLiteral("carriedTo"), carriedTo->toJson());
    insertIfPresent(json, QStringLiteral("status"), status);
    insertIfPresent(json, QStringLiteral("message"), message);
    return json;
}

MarkupServerInfo MarkupServerInfo::fromJson(const JsonValue &value, const QString &path)
{
    const JsonFields fields(value, path);
    MarkupServerInfo info;
    info.markup = fields.optionalObject(QStringLiteral("markup"));
    info.writeVersion = fields.optionalInt(QStringLiteral("writeVersion"));
    info.currentSheetRevisionId = fields.optionalInt(QStringLiteral("currentSheetRevisionId"));
    info.reason = fields.optionalString(QStringLiteral("reason"));
    if (const JsonValue *carried = fields.present(QStringLiteral("carriedTo")))
        info.carriedTo = CarriedTo::fromJson(*carried, fields.pathOf(QStringLiteral("carriedTo")));
    info.status = fields.optionalString(QStringLiteral("status"));
    info.message = fields.optionalString(QStringLiteral("message"));
    return info;
}

bool operator==(const MarkupServerInfo &a, const MarkupServerInfo &b)
{
    return a.markup == b.markup && a.writeVersion == b.writeVersion &&
           a.currentSheetRevisionId == b.currentSheetRevisionId &&
           canonicallyEqual(a.reason, b.reason) && a.carriedTo == b.carriedTo &&
           canonicallyEqual(a.status, b.status) && canonicallyEqual(a.message, b.message);
}
