#include "updates/ReleaseStatement.h"

#include "updates/UpdateSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<ReleaseStatement> refuse(QString *whyNot, const QString &reason)
{
    if (whyNot)
        *whyNot = reason;
    return std::nullopt;
}

bool isLowerHex(const QString &text)
{
    for (const QChar c : text) {
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f'))
            return false;
    }
    return true;
}

} // namespace

std::optional<ReleaseStatement> ReleaseStatement::verified(const QString &statementBase64,
                                                           const QString &signatureBase64,
                                                           const QByteArray &publicKey,
                                                           QString *whyNot)
{
    const QString text = statementBase64.trimmed();
    if (text.isEmpty())
        return refuse(whyNot, QStringLiteral("the feed carries no signed release statement"));
    if (text.size() > maxBase64Length)
        return refuse(whyNot, QStringLiteral("its release statement is too long"));
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse(whyNot, QStringLiteral("its release statement is not Base64"));
    const std::optional<QByteArray> signature =
        UpdateSignature::signatureFromBase64(signatureBase64);
    if (!signature || !UpdateSignature::verify(decoded.decoded, *signature, publicKey))
        return refuse(whyNot,
                      QStringLiteral("its release statement is not signed with this build's key"));

    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(decoded.decoded, &error);
    const QJsonObject object = json.object();
    ReleaseStatement statement;
    statement.shortVersion = object.value(QStringLiteral("shortVersion")).toString().trimmed();
    statement.version = object.value(QStringLiteral("version")).toString().trimmed();
    const QString hash = object.value(QStringLiteral("sha256")).toString();
    const QJsonValue length = object.value(QStringLiteral("length"));
    const bool complete = error.error == QJsonParseError::NoError && json.isObject() &&
                          object.value(QStringLiteral("product")).toString() == product &&
                          !statement.shortVersion.isEmpty() &&
                          statement.shortVersion.front().isDigit() && hash.size() == 64 &&
                          isLowerHex(hash) &&
                          (length.isUndefined() || (length.isDouble() && length.toDouble() >= 0));
    if (!complete)
        return refuse(whyNot, QStringLiteral("its signed release statement is incomplete"));
    statement.sha256 = QByteArray::fromHex(hash.toLatin1());
    statement.length = length.isUndefined() ? -1 : qint64(length.toDouble());
    return statement;
}

namespace ReleaseFiles {

std::optional<QString> mismatch(const QString &path, const ReleaseStatement &statement,
                                const QByteArray &fileSignature, const QByteArray &publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the downloaded file cannot be read: %1").arg(file.errorString());
    if (statement.length >= 0 && file.size() != statement.length)
        return QStringLiteral("the file has %1 bytes, not the %2 its release statement names")
            .arg(file.size())
            .arg(statement.length);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("the downloaded file cannot be read: %1").arg(file.errorString());
    if (hash.result() != statement.sha256)
        return QStringLiteral("the file is not the one its release statement for version %1 names")
            .arg(statement.shortVersion);
    file.close();
    if (!UpdateSignature::verifyFile(path, fileSignature, publicKey))
        return QStringLiteral("its Ed25519 signature does not match this build's key");
    return std::nullopt;
}

} // namespace ReleaseFiles
