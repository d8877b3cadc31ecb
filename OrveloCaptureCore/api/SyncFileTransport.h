#pragma once

#include "api/FileSyncRecords.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

// How the screenshot uploader reaches the server's file service. The REST client is
// the real one; tests script it. Both calls throw what the client throws: a
// SyncFileError for a refusal, NetworkError when no answer came, a decoding error for
// an answer that does not fit its record.
class SyncFileTransport
{
public:
    virtual ~SyncFileTransport() = default;

    // Announces a file by its fingerprint; the server answers where to go on.
    virtual QCoro::Task<SyncFileBeginResponse> beginFileUpload(const SyncFileBeginRequest &request) = 0;
    // Sends the bytes of `chunk`, the first of which is byte `offset` of the file.
    virtual QCoro::Task<SyncFilePutResponse> putFileChunk(const QString &uploadId, qint64 offset,
                                                          const QByteArray &chunk) = 0;
};
