#pragma once

#include "OrveloError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class Sha256Error : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// SHA-256 through OpenSSL, in lower-case hex as sha256sum prints it. Fast enough for
// screenshots and recordings; run the file form off the GUI thread for large files.
QString sha256Hex(QByteArrayView bytes);

// Reads the file `chunkBytes` at a time (1 MiB unless given; kept between 1 byte and
// 64 MiB), so its size does not matter for memory. Throws Sha256Error when it cannot
// be opened or read.
QString sha256HexOfFile(const QString &path, qint64 chunkBytes = qint64(1) << 20);
