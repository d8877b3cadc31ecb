#include "drawings/data/OfflineSyncPlanning.h"

#include "drawings/data/Blanks.h"

#include "foundation/Sha256.h"

#include <QHash>

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isSha256Hex(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}


} // namespace

namespace OfflineManifestDiff {

bool keepsFile(const DrawingSheet &sheet)
{
    return sheet.hasFile() && isSha256Hex(sheet.sha256);
}

QString fileName(const DrawingSheet &sheet)
{
    return QString::number(sheet.sheetRevisionId) + u'-' + sheet.sha256.toLower().left(12) +
           QStringLiteral(".pdf");
}

OfflineSyncPlan plan(const QList<OfflineSheetEntry> &local, const QList<DrawingSheet> &remote,
                     const QSet<QString> &filesPresent)
{
    QHash<qint64, qsizetype> firstLocal;
    for (qsizetype i = 0; i < local.size(); ++i) {
        if (!firstLocal.contains(local[i].sheetRevisionId))
            firstLocal.insert(local[i].sheetRevisionId, i);
    }

    OfflineSyncPlan result;
    QSet<qint64> remoteIds;
    for (const DrawingSheet &sheet : remote) {
        remoteIds.insert(sheet.sheetRevisionId);
        if (!keepsFile(sheet)) {
            result.onlineOnly.append(sheet);
            continue;
        }
        const auto found = firstLocal.constFind(sheet.sheetRevisionId);
        if (found != firstLocal.cend()) {
            const OfflineSheetEntry &entry = local[*found];
            if (entry.sha256.compare(sheet.sha256, Qt::CaseInsensitive) == 0 &&
                filesPresent.contains(entry.fileName)) {
                result.toKeep.append(entry);
                continue;
            }
        }
        result.toDownload.append(sheet);
    }
    for (const OfflineSheetEntry &entry : local) {
        if (!remoteIds.contains(entry.sheetRevisionId))
            result.toEvict.append(entry);
    }
    return result;
}

} // namespace OfflineManifestDiff

namespace SheetFingerprint {

QString sha256Hex(const QString &file, qint64 chunkBytes)
{
    return sha256HexOfFile(file, chunkBytes);
}

bool matches(const QString &file, const QString &expected)
{
    QString actual;
    try {
        actual = sha256Hex(file, defaultChunkBytes);
    } catch (...) {
        return false;
    }
    return trimmedBlanks(expected).compare(actual, Qt::CaseInsensitive) == 0;
}

} // namespace SheetFingerprint

namespace OfflineStorageBudget {

OfflineAdmission admit(const QList<DrawingSheet> &sheets, qint64 alreadyUsed, qint64 capBytes)
{
    OfflineAdmission result;
    if (capBytes <= 0) {
        result.admitted = sheets;
        return result;
    }
    qint64 used = alreadyUsed;
    for (const DrawingSheet &sheet : sheets) {
        qint64 next = 0;
        if (!__builtin_add_overflow(used, sheet.size, &next) && next <= capBytes) {
            result.admitted.append(sheet);
            used = next;
        } else {
            result.skipped.append(sheet);
        }
    }
    return result;
}

QStringList orphanFiles(const QStringList &names, const OfflineManifest &manifest)
{
    QSet<QString> named;
    for (const OfflineSheetEntry &entry : manifest.entries)
        named.insert(entry.fileName);
    QStringList orphans;
    for (const QString &name : names) {
        if (!named.contains(name))
            orphans.append(name);
    }
    return orphans;
}

} // namespace OfflineStorageBudget
