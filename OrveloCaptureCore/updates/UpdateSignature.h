#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update files (libsodium). Keys and signatures travel as
// standard Base64; anything that is not exactly the right size is refused.
namespace UpdateSignature {

constexpr int publicKeyBytes = 32;
constexpr int publicKeyBase64Length = 44;
constexpr int signatureBytes = 64;

// The 32 key bytes of `text`: exactly 44 characters of strict Base64 (surrounding
// white space ignored). None for anything else.
std::optional<QByteArray> publicKeyFromBase64(const QString &text);
// The 64 signature bytes of strict Base64 `text`; none for anything else.
std::optional<QByteArray> signatureFromBase64(const QString &text);

// Whether `signature` is a valid Ed25519 signature of `message` by `publicKey`.
// False for keys or signatures of the wrong size.
bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);
// The same over the whole file at `path`, read through a memory map; false when the
// file cannot be read. Blocking: large files belong off the GUI thread.
bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

} // namespace UpdateSignature
