#include "drawings/data/SheetFileCheck.h"

#include "drawings/data/OfflineSyncPlanning.h"
#include "foundation/OffThread.h"

#include <QFile>
#include <QFileInfo>

SheetFileMismatch::SheetFileMismatch() : OrveloError(SheetFileCheck::mismatchText()) {}

namespace SheetFileCheck {

QString mismatchText()
{
    return QStringLiteral("The downloaded file didn't match its fingerprint, so it wasn't kept.");
}

std::optional<qint64> verifiedSize(const QString &file, const DrawingSheet &sheet)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return std::nullopt;
    const qint64 size = info.size();
    // A size of 0 is what a server that states none gives; the digest still decides.
    if (sheet.size > 0 && size != sheet.size)
        return std::nullopt;
    if (!SheetFingerprint::matches(file, sheet.sha256))
        return std::nullopt;
    return size;
}

QCoro::Task<qint64> verify(const QString &fileRef, const DrawingSheet &sheetRef)
{
    const QString file = fileRef;
    const DrawingSheet sheet = sheetRef;
    const auto check = [file, sheet]() { return verifiedSize(file, sheet); };
    const std::optional<qint64> size = co_await runOffThread(check);
    if (!size) {
        QFile::remove(file);
        throw SheetFileMismatch();
    }
    co_return *size;
}

} // namespace SheetFileCheck
