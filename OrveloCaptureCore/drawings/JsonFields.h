#pragma once

#include "drawings/JsonValue.h"

#include <optional>

#include <QString>

// Typed reads of the fields of a JSON object, for the outbox's own records. A missing
// required key, a value of the wrong type and a null where a value is required throw
// DecodingError naming the key path; a null optional field reads as absent.
class JsonFields
{
public:
    // Throws DecodingError when `value` is not an object.
    JsonFields(const JsonValue &value, QString path);

    qint64 requiredInt(const QString &key) const;
    double requiredDouble(const QString &key) const;
    QString requiredString(const QString &key) const;
    JsonObject requiredObject(const QString &key) const;

    std::optional<qint64> optionalInt(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    std::optional<JsonObject> optionalObject(const QString &key) const;
    // The value under `key`, or nullptr when it is missing or null.
    const JsonValue *present(const QString &key) const;

    QString pathOf(const QString &key) const;
    [[noreturn]] void corrupted(const QString &key, const QString &what) const;

private:
    [[noreturn]] void missing(const QString &key) const;
    [[noreturn]] void mismatch(const QString &key, const char *expected) const;
    const JsonValue &requiredValue(const QString &key) const;

    const JsonObject *m_object;
    QString m_path;
};
