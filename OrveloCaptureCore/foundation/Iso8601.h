#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Internet date-time (RFC 3339 profile of ISO 8601) as the server and our files use
// it: "2026-03-01T09:15:00Z" or "2026-03-01T09:15:00+02:00". Strict: exactly these
// digits, a capital "T", seconds present, a valid calendar date, and no fractional
// seconds unless `allowFractionalSeconds`. Qt's own parser accepts far more
// (missing seconds, lower-case letters, spaces), which would let malformed server
// dates through.
std::optional<QDateTime> parseInternetDateTime(QStringView text,
                                               bool allowFractionalSeconds = false);

// UTC, whole seconds, "Z": "2026-03-01T09:15:00Z". Milliseconds are dropped.
QString formatInternetDateTime(const QDateTime &moment);
