#include "OrvCapIOError.h"

OrvCapIOError::OrvCapIOError(Kind kind, QString message, qint64 version)
    : OrveloError(std::move(message)), m_kind(kind), m_version(version)
{
}

OrvCapIOError OrvCapIOError::unsupportedVersion(qint64 version)
{
    return OrvCapIOError(Kind::UnsupportedVersion,
                         QStringLiteral("This file uses a newer format (version %1). Please "
                                        "update the app to open it.")
                             .arg(version),
                         version);
}

OrvCapIOError OrvCapIOError::cannotEncodeImage()
{
    return OrvCapIOError(Kind::CannotEncodeImage,
                         QStringLiteral("Could not encode the base image as PNG."));
}

OrvCapIOError OrvCapIOError::cannotDecodeImage()
{
    return OrvCapIOError(Kind::CannotDecodeImage,
                         QStringLiteral("The file's base image could not be decoded."));
}

OrvCapIOError OrvCapIOError::damagedDocument(const QString &detail)
{
    return OrvCapIOError(
        Kind::DamagedDocument,
        QStringLiteral("The file is not a valid capture document. %1").arg(detail));
}

OrvCapIOError OrvCapIOError::tooLarge(const QString &what)
{
    return OrvCapIOError(Kind::TooLarge, QStringLiteral("%1 is too large to open.").arg(what));
}

OrvCapIOError OrvCapIOError::cannotReadFile(const QString &path, const QString &reason)
{
    return OrvCapIOError(Kind::CannotReadFile,
                         QStringLiteral("Could not read %1: %2").arg(path, reason));
}
