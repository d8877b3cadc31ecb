#include "Sha256.h"

#include <algorithm>
#include <memory>
#include <openssl/evp.h>

#include <QFile>

namespace {

// A read of 0 bytes means the end of the file, so a chunk must hold at least one byte;
// the upper bound keeps a careless caller from asking for a huge buffer.
constexpr qint64 largestChunk = qint64(64) << 20;

struct ContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

class Digest
{
public:
    Digest() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            throw Sha256Error(QStringLiteral("SHA-256 is not available."));
    }

    void update(const char *data, qsizetype size)
    {
        if (EVP_DigestUpdate(m_context.get(), data, size_t(size)) != 1)
            throw Sha256Error(QStringLiteral("SHA-256 could not be computed."));
    }

    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
            throw Sha256Error(QStringLiteral("SHA-256 could not be computed."));
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_context;
};

} // namespace

QString sha256Hex(QByteArrayView bytes)
{
    Digest digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

QString sha256HexOfFile(const QString &path, qint64 chunkBytes)
{
    chunkBytes = std::clamp<qint64>(chunkBytes, 1, largestChunk);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Sha256Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    Digest digest;
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), chunkBytes);
        if (read < 0) {
            throw Sha256Error(
                QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        }
        if (read == 0)
            break;
        digest.update(buffer.constData(), read);
    }
    return digest.hex();
}
