#include "drawings/LocalMarkup.h"

#include "drawings/JsonFields.h"
#include "api/CanonicalText.h"

JsonObject LocalMarkup::toJson() const
{
    JsonObject json{{QStringLiteral("sheetRevisionId"), sheetRevisionId},
                    {QStringLiteral("uuid"), uuid},
                    {QStringLiteral("object"), object}};
    if (serverVersion)
        json.insert(QStringLiteral("serverVersion"), *serverVersion);
    if (serverObject)
        json.insert(QStringLiteral("serverObject"), *serverObject);
    return json;
}

LocalMarkup LocalMarkup::fromJson(const JsonValue &value)
{
    const JsonFields fields(value, QString());
    return {fields.requiredInt(QStringLiteral("sheetRevisionId")),
            fields.requiredString(QStringLiteral("uuid")),
            fields.requiredObject(QStringLiteral("object")),
            fields.optionalInt(QStringLiteral("serverVersion")),
            fields.optionalObject(QStringLiteral("serverObject"))};
}

bool operator==(const LocalMarkup &a, const LocalMarkup &b)
{
    return a.sheetRevisionId == b.sheetRevisionId && canonicallyEqual(a.uuid, b.uuid) &&
           a.object == b.object && a.serverVersion == b.serverVersion &&
           a.serverObject == b.serverObject;
}
