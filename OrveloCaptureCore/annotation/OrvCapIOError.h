#pragma once

#include "foundation/OrveloError.h"

// Why an ".orvcap" document could not be written or read. The message is what the
// user sees in the alert of the failed action.
class OrvCapIOError : public OrveloError
{
public:
    enum class Kind {
        UnsupportedVersion,
        CannotEncodeImage,
        CannotDecodeImage,
        // Reading only: the bytes are not a well-formed capture document.
        DamagedDocument,
        // Reading only: the file or its image is beyond what the reader accepts.
        TooLarge,
        // Reading only: the file could not be opened or read.
        CannotReadFile,
    };

    static OrvCapIOError unsupportedVersion(qint64 version);
    static OrvCapIOError cannotEncodeImage();
    static OrvCapIOError cannotDecodeImage();
    static OrvCapIOError damagedDocument(const QString &detail);
    static OrvCapIOError tooLarge(const QString &what);
    static OrvCapIOError cannotReadFile(const QString &path, const QString &reason);

    Kind kind() const { return m_kind; }
    // The version of an unsupported file.
    qint64 version() const { return m_version; }

private:
    OrvCapIOError(Kind kind, QString message, qint64 version = 0);

    Kind m_kind;
    qint64 m_version;
};
