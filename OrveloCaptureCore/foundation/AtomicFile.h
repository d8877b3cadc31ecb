#pragma once

#include "OrveloError.h"

#include <QFileDevice>

class QByteArray;
class QString;

class FileWriteError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// writeNewFile found something at the path already.
class FileExistsError : public FileWriteError
{
public:
    using FileWriteError::FileWriteError;
};

// Replaces the file at `path` with `data` so that readers see either the old or the
// new content, never a mix. Creates missing parent folders. Throws FileWriteError.
void writeFileAtomically(const QString &path, const QByteArray &data,
                         QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                                QFileDevice::WriteOwner);

// Writes `data` to a new file at `path`; fails when anything already exists there,
// which is left untouched (the file is created with O_CREAT|O_EXCL). The folder must
// exist. A file this call created but could not fill is removed again. Throws
// FileExistsError when the path is taken, FileWriteError otherwise.
void writeNewFile(const QString &path, const QByteArray &data);
