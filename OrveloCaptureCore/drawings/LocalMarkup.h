#pragma once

#include "drawings/JsonValue.h"

#include <optional>

#include <QString>

// This computer's copy of one markup of one sheet revision, as the editor shows it.
struct LocalMarkup
{
    qint64 sheetRevisionId = 0;
    QString uuid;
    // The content with local changes applied.
    JsonObject object;
    // The last write version and content known from the server.
    std::optional<qint64> serverVersion;
    std::optional<JsonObject> serverObject;

    JsonObject toJson() const;
    // Throws DecodingError.
    static LocalMarkup fromJson(const JsonValue &value);
    friend bool operator==(const LocalMarkup &a, const LocalMarkup &b);
};
