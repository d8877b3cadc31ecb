#pragma once

#include "foundation/OrveloError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Puts a verified update where it belongs. Only a running AppImage is replaced; every
// other kind of install (a distribution package, a build tree) gets the file in its
// Downloads folder instead, so nothing a package manager owns is ever touched.
namespace UpdateInstaller {

class InstallError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The AppImage this process runs from: `appImageVariable` ($APPIMAGE) when it names an
// existing regular file by an absolute path whose folder this user may write. None
// otherwise.
std::optional<QString> replaceableAppImage(const QString &appImageVariable);

// Copies `verifiedFile` beside `target`, checks the copy's signature again, flushes it
// to disk and renames it over `target`, keeping the target's permissions (and making
// it executable for its owner). `beforeRename` runs between the flush and the rename.
// Until the rename the old file is untouched; a failure throws InstallError and leaves
// no copy behind.
void replaceFile(const QString &verifiedFile, const QString &target, const QByteArray &signature,
                 const QByteArray &publicKey, const std::function<void()> &beforeRename = {});

// Saves `verifiedFile` in `folder` as `preferredName` (a safe file name, else
// `fallbackName`), adding " (2)", " (3)" … before the extension when the name is
// taken; returns the path written. Throws InstallError.
QString saveCopy(const QString &verifiedFile, const QString &folder, const QString &preferredName,
                 const QString &fallbackName);

} // namespace UpdateInstaller
