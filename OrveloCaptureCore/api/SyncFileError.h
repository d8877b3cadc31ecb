#pragma once

#include "foundation/OrveloError.h"

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The file service's refusal. The REST client raises it for a missing-file answer and
// for every failed file-service call; the tour upload queue builds on it.
class SyncFileError : public OrveloError
{
public:
    SyncFileError(int status, QString code, std::optional<QString> message = std::nullopt,
                  std::optional<qint64> nextOffset = std::nullopt,
                  std::optional<qint64> chunkBytes = std::nullopt,
                  std::optional<qint64> retryAfterSeconds = std::nullopt, QStringList missing = {});

    // From a failure answer of the file service: its error body, and the
    // "Retry-After" header when the body names no delay. A body that does not decode
    // gives an empty code.
    static SyncFileError from(int status, const QByteArray &body,
                              std::optional<qint64> retryAfterHeader);

    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const std::optional<QString> &message() const { return m_message; }
    std::optional<qint64> nextOffset() const { return m_nextOffset; }
    std::optional<qint64> chunkBytes() const { return m_chunkBytes; }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    const QStringList &missing() const { return m_missing; }

private:
    int m_status;
    QString m_code;
    std::optional<QString> m_message;
    std::optional<qint64> m_nextOffset;
    std::optional<qint64> m_chunkBytes;
    std::optional<qint64> m_retryAfterSeconds;
    QStringList m_missing;
};
