#pragma once

#include <QByteArray>
#include <QString>

// Proof Key for Code Exchange (RFC 7636, method S256) for the browser sign-in.
namespace Pkce {

// 32 bytes from the system's secure random source in URL-safe Base64 without padding:
// 43 characters of [A-Za-z0-9_-]. Used for the state token and the code verifier.
QString randomURLSafeToken();

// The S256 challenge of `verifier`: URL-safe, unpadded Base64 of SHA-256 over its UTF-8.
QString codeChallenge(const QString &verifier);

QString base64URL(const QByteArray &bytes);

} // namespace Pkce
