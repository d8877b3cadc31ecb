#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// What the vendor signs about one update besides the file itself: its version and the
// SHA-256 of the file. The file's own signature proves only that the vendor made it;
// this statement binds it to the version the feed offers it as, so a genuine older
// build cannot come back under a newer label.
//
// On the wire: the enclosure's orvelo:release attribute holds the Base64 of a UTF-8
// JSON object, orvelo:releaseSignature the Base64 Ed25519 signature of exactly those
// JSON bytes:
//
//   {"product": "orvelo-desktop", "shortVersion": "2.9.3", "version": "293",
//    "sha256": "<64 lower-case hex digits>", "length": 1234}
//
// "version" (the build) may be absent or empty; "length" may be absent.
struct ReleaseStatement
{
    QString shortVersion;
    QString version;
    // The 32 bytes of the file's SHA-256.
    QByteArray sha256;
    // -1 when the statement names no length.
    qint64 length = -1;

    static inline const QString product = QStringLiteral("orvelo-desktop");
    // Longer Base64 texts are refused before they are decoded.
    static constexpr int maxBase64Length = 4096;

    // The statement when `signatureBase64` is the key's signature of the decoded
    // `statementBase64` and the JSON is a complete statement; otherwise none, with the
    // reason in `whyNot`.
    static std::optional<ReleaseStatement> verified(const QString &statementBase64,
                                                    const QString &signatureBase64,
                                                    const QByteArray &publicKey, QString *whyNot);

    // The lower-case hex of `sha256`; also the name a kept download goes by.
    QString sha256Hex() const { return QString::fromLatin1(sha256.toHex()); }
};

namespace ReleaseFiles {

// Why the file at `path` is not the one `statement` and `fileSignature` describe (its
// length, SHA-256 or Ed25519 signature differ, or it cannot be read); none when it is.
// Blocking: reads the whole file.
std::optional<QString> mismatch(const QString &path, const ReleaseStatement &statement,
                                const QByteArray &fileSignature, const QByteArray &publicKey);

} // namespace ReleaseFiles
