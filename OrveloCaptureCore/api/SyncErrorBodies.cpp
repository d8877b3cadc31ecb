#include "api/SyncErrorBodies.h"

#include "api/ErrorBodies.h"

std::optional<QStringList> SyncErrorBodies::fileMissing(int status, const QByteArray &body)
{
    if (status != 409)
        return std::nullopt;
    SyncErrorBody decoded;
    try {
        decoded = decodeJsonRecord<SyncErrorBody>(body);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
    if (decoded.error != QStringLiteral("file_missing"))
        return std::nullopt;
    return decoded.missing.value_or(QStringList());
}
