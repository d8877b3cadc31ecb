#include "api/SyncFileError.h"

#include "api/ErrorBodies.h"

namespace {

QString describe(int status, const QString &code, const std::optional<QString> &message)
{
    if (message && !message->isEmpty())
        return *message;
    if (!code.isEmpty())
        return code;
    return QStringLiteral("HTTP error %1").arg(status);
}

std::optional<SyncErrorBody> decodeBody(const QByteArray &body)
{
    try {
        return decodeJsonRecord<SyncErrorBody>(body);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

SyncFileError::SyncFileError(int status, QString code, std::optional<QString> message,
                             std::optional<qint64> nextOffset, std::optional<qint64> chunkBytes,
                             std::optional<qint64> retryAfterSeconds, QStringList missing)
    : OrveloError(describe(status, code, message)), m_status(status), m_code(std::move(code)),
      m_message(std::move(message)), m_nextOffset(nextOffset), m_chunkBytes(chunkBytes),
      m_retryAfterSeconds(retryAfterSeconds), m_missing(std::move(missing))
{
}

SyncFileError SyncFileError::from(int status, const QByteArray &body,
                                  std::optional<qint64> retryAfterHeader)
{
    const std::optional<SyncErrorBody> decoded = decodeBody(body);
    if (!decoded)
        return SyncFileError(status, QString(), std::nullopt, std::nullopt, std::nullopt,
                             retryAfterHeader);
    return SyncFileError(status, decoded->error.value_or(QString()), decoded->message,
                         decoded->nextOffset, decoded->chunkBytes,
                         decoded->retryAfterSeconds ? decoded->retryAfterSeconds : retryAfterHeader,
                         decoded->missing.value_or(QStringList()));
}
