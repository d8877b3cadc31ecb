#pragma once

#include "drawings/JsonValue.h"

#include <optional>

#include <QString>

// Where the server carried a markup when its sheet revision was replaced.
struct CarriedTo
{
    QString uuid;
    qint64 writeVersion = 0;
    std::optional<JsonObject> markup;

    JsonObject toJson() const;
    // Throws DecodingError (key path under `path`).
    static CarriedTo fromJson(const JsonValue &value, const QString &path = {});
    friend bool operator==(const CarriedTo &a, const CarriedTo &b);
};

// The server's answer kept on an op it held or refused. Every field is optional and
// left out of the JSON while absent.
struct MarkupServerInfo
{
    std::optional<JsonObject> markup;
    std::optional<qint64> writeVersion;
    std::optional<qint64> currentSheetRevisionId;
    std::optional<QString> reason;
    std::optional<CarriedTo> carriedTo;
    std::optional<QString> status;
    std::optional<QString> message;

    JsonObject toJson() const;
    static MarkupServerInfo fromJson(const JsonValue &value, const QString &path = {});
    friend bool operator==(const MarkupServerInfo &a, const MarkupServerInfo &b);
};
