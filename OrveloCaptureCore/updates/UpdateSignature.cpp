#include "updates/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

namespace {

bool sodiumReady()
{
    // sodium_init is safe to call from several threads and more than once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QString &text, int expectedBytes)
{
    const QByteArray ascii = text.trimmed().toLatin1();
    if (ascii.size() != 4 * ((expectedBytes + 2) / 3))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedBytes)
        return std::nullopt;
    // Padding bits that are not zero would let two texts name one key; refuse them.
    if (decoded.decoded.toBase64() != ascii)
        return std::nullopt;
    return decoded.decoded;
}

bool verifyBytes(const unsigned char *message, qint64 size, const QByteArray &signature,
                 const QByteArray &publicKey)
{
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        !sodiumReady())
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       message, static_cast<unsigned long long>(size),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace

namespace UpdateSignature {

static_assert(publicKeyBytes == crypto_sign_PUBLICKEYBYTES && signatureBytes == crypto_sign_BYTES);

std::optional<QByteArray> publicKeyFromBase64(const QString &text)
{
    if (text.trimmed().size() != publicKeyBase64Length)
        return std::nullopt;
    return strictBase64(text, publicKeyBytes);
}

std::optional<QByteArray> signatureFromBase64(const QString &text)
{
    return strictBase64(text, signatureBytes);
}

bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    static const unsigned char empty = 0;
    const auto *bytes = message.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(message.constData());
    return verifyBytes(bytes, message.size(), signature, publicKey);
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size == 0)
        return verify({}, signature, publicKey);
    uchar *mapped = file.map(0, size);
    if (!mapped)
        return false;
    const bool valid = verifyBytes(mapped, size, signature, publicKey);
    file.unmap(mapped);
    return valid;
}

} // namespace UpdateSignature
