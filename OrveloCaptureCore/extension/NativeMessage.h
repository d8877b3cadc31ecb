#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One message between the browser extension and its host: a JSON object whose "type"
// names it. Values from the extension are read tolerantly: a missing key or a value of
// another JSON type reads as absent, and the caller takes its default.
namespace NativeMessage {

// The browser refuses a frame above 1 MiB from the host and drops the connection.
inline constexpr qsizetype maxOutgoingBytes = 1024 * 1024;
// Incoming frames: the length's fourth byte must be 0.
inline constexpr quint32 maxIncomingBytes = 16'777'215;

// A frame's 4-byte length prefix: unsigned 32-bit little-endian.
QByteArray lengthPrefix(quint32 length);
quint32 lengthFromPrefix(const char *prefix);

// Compact UTF-8 JSON, as it goes into a frame.
QByteArray serialized(const QJsonObject &message);

std::optional<QString> string(const QJsonObject &message, const QString &key);
std::optional<bool> boolean(const QJsonObject &message, const QString &key);
std::optional<double> number(const QJsonObject &message, const QString &key);
// A JSON number with no fractional part that fits a 64-bit integer exactly.
std::optional<qint64> integer(const QJsonObject &message, const QString &key);
std::optional<QJsonObject> object(const QJsonObject &message, const QString &key);

} // namespace NativeMessage
