#include "drawings/data/OfflineDrawingStore.h"

#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "drawings/DrawingsServerFolder.h"
#include "drawings/data/OfflineSyncPlanning.h"
#include "drawings/data/SheetFileCheck.h"
#include "foundation/AtomicFile.h"
#include "foundation/OffThread.h"
#include "foundation/SerialExecutor.h"

#include <algorithm>
#include <limits>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

namespace {

QString projectFolder(const QString &root, qint64 projectId)
{
    return root + u'/' + QString::number(projectId);
}

QString sheetsFolder(const QString &root, qint64 projectId)
{
    return projectFolder(root, projectId) + QStringLiteral("/sheets");
}

QString manifestPath(const QString &root, qint64 projectId)
{
    return projectFolder(root, projectId) + QStringLiteral("/manifest.json");
}

// "12", "+12", "-12" and "012" name project 12 (or -12); anything else is not a project.
std::optional<qint64> projectIdOfFolder(const QString &name)
{
    QStringView digits = name;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 id = name.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

// A manifest that does not read, or that names another project than its folder, makes
// the project count as not offline (writing it back would land in another folder).
std::optional<OfflineManifest> readManifest(const QString &root, qint64 projectId)
{
    QFile file(manifestPath(root, projectId));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        OfflineManifest manifest = OfflineManifest::fromJson(file.readAll());
        if (manifest.projectId != projectId)
            return std::nullopt;
        return manifest;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

void writeManifest(const QString &root, const OfflineManifest &manifest)
{
    const QString folder = projectFolder(root, manifest.projectId);
    if (!QDir().mkpath(folder))
        throw OfflineStoreError(
            QStringLiteral("The offline folder \"%1\" could not be created.").arg(folder));
    writeFileAtomically(manifestPath(root, manifest.projectId), manifest.toJson());
}

// Names of everything in the folder, hidden entries included; empty when it cannot be
// listed. Sorted, so ties elsewhere are broken the same way every time.
QStringList listNames(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Removes a file, a link (not what it points to) or a folder with its contents.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

QList<OfflineManifest> manifestsUnder(const QString &root)
{
    QList<OfflineManifest> manifests;
    QSet<qint64> seen;
    for (const QString &name : listNames(root)) {
        const std::optional<qint64> id = projectIdOfFolder(name);
        // "7" and "007" are one project: read it once.
        if (!id || seen.contains(*id))
            continue;
        seen.insert(*id);
        if (std::optional<OfflineManifest> manifest = readManifest(root, *id))
            manifests.append(std::move(*manifest));
    }
    // Numeric collation needs a real locale; the C locale compares code points.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(manifests.begin(), manifests.end(),
                     [&collator](const OfflineManifest &a, const OfflineManifest &b) {
                         return collator.compare(a.projectName, b.projectName) < 0;
                     });
    return manifests;
}

// What a kept file really takes on disk: a manifest's sizes are the server's word.
qint64 keptFileBytes(const QString &root, qint64 projectId, const OfflineSheetEntry &entry)
{
    const QFileInfo info(sheetsFolder(root, projectId) + u'/' + entry.fileName);
    return info.isFile() ? info.size() : 0;
}

qint64 keptBytes(const QString &root, const OfflineManifest &manifest)
{
    qint64 total = 0;
    for (const OfflineSheetEntry &entry : manifest.entries)
        total = saturatingAdd(total, keptFileBytes(root, manifest.projectId, entry));
    return total;
}

bool isPinned(const QString &root, qint64 projectId)
{
    const std::optional<OfflineManifest> manifest = readManifest(root, projectId);
    return manifest && manifest->pinned;
}

OfflineSheetEntry entryFor(const DrawingSheet &sheet, const QString &fileName, qint64 size,
                           const QDateTime &now)
{
    OfflineSheetEntry entry;
    entry.sheetRevisionId = sheet.sheetRevisionId;
    entry.documentNumber = sheet.documentNumber;
    entry.sheetNo = sheet.sheetNo;
    entry.revision = sheet.revision;
    entry.title = sheet.title;
    entry.discipline = sheet.discipline;
    entry.sha256 = sheet.sha256.toLower();
    entry.size = size;
    entry.updatedAt = sheet.updatedAt;
    entry.viewerPath = sheet.viewerPath;
    entry.fileName = fileName;
    entry.downloadedAt = now;
    return entry;
}

// Current-set order by each revision's first position; revisions not in the set last.
void orderByCurrentSet(QList<OfflineSheetEntry> &entries, const QList<DrawingSheet> &current)
{
    QHash<qint64, qsizetype> position;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (!position.contains(current[i].sheetRevisionId))
            position.insert(current[i].sheetRevisionId, i);
    }
    const auto rank = [&position](const OfflineSheetEntry &entry) {
        return position.value(entry.sheetRevisionId, std::numeric_limits<qsizetype>::max());
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&rank](const OfflineSheetEntry &a, const OfflineSheetEntry &b) {
                         return rank(a) < rank(b);
                     });
}

QList<qint64> idsOf(const QList<DrawingSheet> &sheets)
{
    QList<qint64> ids;
    for (const DrawingSheet &sheet : sheets)
        ids.append(sheet.sheetRevisionId);
    return ids;
}

QList<qint64> idsOf(const QList<OfflineSheetEntry> &entries)
{
    QList<qint64> ids;
    for (const OfflineSheetEntry &entry : entries)
        ids.append(entry.sheetRevisionId);
    return ids;
}

// What the report says of a failed download. A refusal the server words itself (an
// expired link) tells the user what to do, so its text is kept.
QString downloadFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OdooError &odooError) {
        if (odooError.kind() == OdooError::Kind::ServerError)
            return odooError.errorDescription();
    } catch (...) {
    }
    return userFacingMessage(error);
}

struct PassInput
{
    QString root;
    qint64 projectId = 0;
    QString projectName;
    CurrentSetResponse current;
    qint64 capBytes = 0;
    QDateTime now;
    OfflineDrawingStore::DownloadFunction download;
    CancellationToken cancel;
};

// Files in the sheets folder are only ever removed here, after the manifest that no
// longer names them has been written: a pass that stops early leaves the previous
// manifest and every file it names in place.
QCoro::Task<OfflineSyncReport> runPass(const PassInput &given)
{
    const PassInput in = given;
    const std::optional<OfflineManifest> start = readManifest(in.root, in.projectId);
    if (!start || !start->pinned)
        co_return OfflineSyncReport{};

    const QString sheets = sheetsFolder(in.root, in.projectId);
    if (!QDir().mkpath(sheets))
        throw OfflineStoreError(
            QStringLiteral("The offline folder \"%1\" could not be created.").arg(sheets));
    const QStringList present = listNames(sheets);
    const OfflineSyncPlan plan = OfflineManifestDiff::plan(
        start->entries, in.current.sheets, QSet<QString>(present.begin(), present.end()));

    OfflineSyncReport report;
    report.onlineOnly = idsOf(plan.onlineOnly);
    report.evicted = idsOf(plan.toEvict);
    report.kept = idsOf(plan.toKeep);

    qint64 alreadyUsed = 0;
    for (const OfflineManifest &other : manifestsUnder(in.root)) {
        if (other.projectId == in.projectId)
            continue;
        alreadyUsed = saturatingAdd(alreadyUsed, keptBytes(in.root, other));
    }
    for (const OfflineSheetEntry &entry : plan.toKeep)
        alreadyUsed = saturatingAdd(alreadyUsed, keptFileBytes(in.root, in.projectId, entry));
    const OfflineAdmission admission =
        OfflineStorageBudget::admit(plan.toDownload, alreadyUsed, in.capBytes);
    report.skippedForCap = idsOf(admission.skipped);
    qint64 used = alreadyUsed;

    QList<OfflineSheetEntry> entries = plan.toKeep;
    std::exception_ptr stopped;
    try {
        for (const DrawingSheet &sheet : admission.admitted) {
            in.cancel.throwIfCancelled();
            const QString name = OfflineManifestDiff::fileName(sheet);
            const QString destination = sheets + u'/' + name;
            const QString partial = destination + QStringLiteral(".partial");
            QFile::remove(partial);

            std::optional<QString> failure;
            try {
                QCoro::Task<> downloading = in.download(sheet, partial);
                co_await std::move(downloading);
            } catch (const CancelledError &) {
                QFile::remove(partial);
                throw;
            } catch (...) {
                failure = downloadFailure(std::current_exception());
            }
            if (failure) {
                QFile::remove(partial);
                report.failed.insert(sheet.sheetRevisionId, *failure);
                continue;
            }

            const auto check = [file = partial, sheet]() {
                return SheetFileCheck::verifiedSize(file, sheet);
            };
            const std::optional<qint64> size = co_await runOffThread(check);
            if (!size) {
                QFile::remove(partial);
                report.failed.insert(sheet.sheetRevisionId, SheetFileCheck::mismatchText());
                continue;
            }
            // Admission went by the stated size; the cap holds for what is really kept.
            qint64 usedAfter = 0;
            if (in.capBytes > 0 &&
                (__builtin_add_overflow(used, *size, &usedAfter) || usedAfter > in.capBytes)) {
                QFile::remove(partial);
                report.skippedForCap.append(sheet.sheetRevisionId);
                continue;
            }
            used = saturatingAdd(used, *size);

            QFile::remove(destination);
            QFile file(partial);
            if (!file.rename(destination)) {
                const QString reason = file.errorString();
                QFile::remove(partial);
                report.failed.insert(
                    sheet.sheetRevisionId,
                    QStringLiteral("The downloaded sheet could not be stored: %1").arg(reason));
                continue;
            }
            entries.append(entryFor(sheet, name, *size, in.now));
            report.downloaded.append(sheet.sheetRevisionId);
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    if (stopped) {
        if (!isPinned(in.root, in.projectId))
            removeEntry(projectFolder(in.root, in.projectId));
        std::rethrow_exception(stopped);
    }

    // Pin and unpin may have run while a download was awaited; the last request wins.
    const std::optional<OfflineManifest> latest = readManifest(in.root, in.projectId);
    if (!latest || !latest->pinned) {
        removeEntry(projectFolder(in.root, in.projectId));
        co_return OfflineSyncReport{};
    }
    OfflineManifest written = *latest;
    if (latest->projectName == start->projectName)
        written.projectName = in.projectName;

    orderByCurrentSet(entries, in.current.sheets);
    QSet<qint64> lost;
    written.entries.clear();
    for (const OfflineSheetEntry &entry : entries) {
        if (QFileInfo(sheets + u'/' + entry.fileName).isFile())
            written.entries.append(entry);
        else
            lost.insert(entry.sheetRevisionId);
    }
    if (!lost.isEmpty()) {
        const auto gone = [&lost](qint64 id) { return lost.contains(id); };
        report.downloaded.removeIf(gone);
        report.kept.removeIf(gone);
    }
    written.generatedAt = in.current.generatedAt;
    written.syncedAt = in.now;
    writeManifest(in.root, written);

    for (const QString &orphan : OfflineStorageBudget::orphanFiles(listNames(sheets), written))
        removeEntry(sheets + u'/' + orphan);
    co_return report;
}

} // namespace

OfflineDrawingStore::OfflineDrawingStore(QString root) : m_root(std::move(root)) {}

OfflineDrawingStore::~OfflineDrawingStore() = default;

std::shared_ptr<OfflineDrawingStore>
OfflineDrawingStore::forConnectedServer(const UserDefaults &defaults)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome))
        throw OfflineStoreError(QStringLiteral("The user's data folder could not be made."));
    return std::make_shared<OfflineDrawingStore>(
        DrawingsServerFolder::pathForConnectedServer(defaults));
}

std::optional<OfflineManifest> OfflineDrawingStore::manifest(qint64 projectId) const
{
    return readManifest(m_root, projectId);
}

QString OfflineDrawingStore::fileURL(qint64 projectId, const OfflineSheetEntry &entry) const
{
    return sheetsFolder(m_root, projectId) + u'/' + entry.fileName;
}

QList<OfflineManifest> OfflineDrawingStore::allManifests() const
{
    return manifestsUnder(m_root);
}

qint64 OfflineDrawingStore::totalBytes() const
{
    qint64 total = 0;
    for (const OfflineManifest &manifest : allManifests())
        total = saturatingAdd(total, keptBytes(m_root, manifest));
    return total;
}

void OfflineDrawingStore::pin(qint64 projectId, const QString &projectName)
{
    OfflineManifest manifest = readManifest(m_root, projectId).value_or(OfflineManifest{});
    manifest.projectId = projectId;
    manifest.projectName = projectName;
    manifest.pinned = true;
    writeManifest(m_root, manifest);
}

void OfflineDrawingStore::unpin(qint64 projectId)
{
    const QString folder = projectFolder(m_root, projectId);
    const QFileInfo info(folder);
    if (!info.isDir() && !info.isSymLink())
        return;
    if (!removeEntry(folder))
        throw OfflineStoreError(
            QStringLiteral("The offline copy in \"%1\" could not be removed.").arg(folder));
}

bool OfflineDrawingStore::needsDownload(qint64 projectId, const CurrentSetResponse &current) const
{
    const std::optional<OfflineManifest> manifest = readManifest(m_root, projectId);
    if (!manifest || !manifest->pinned)
        return false;
    const QStringList present = listNames(sheetsFolder(m_root, projectId));
    return !OfflineManifestDiff::plan(manifest->entries, current.sheets,
                                      QSet<QString>(present.begin(), present.end()))
                .toDownload.isEmpty();
}

// Not a coroutine itself: its arguments are copied into the pass's input before the
// pass is queued behind earlier passes of the same project.
QCoro::Task<OfflineSyncReport>
OfflineDrawingStore::sync(qint64 projectId, const QString &projectName,
                          const CurrentSetResponse &current, qint64 capBytes, const QDateTime &now,
                          DownloadFunction download, CancellationToken cancel)
{
    const PassInput input{m_root,   projectId, projectName,         current,
                          capBytes, now,       std::move(download), std::move(cancel)};
    std::shared_ptr<SerialExecutor> &executor = m_passes[projectId];
    if (!executor)
        executor = std::make_shared<SerialExecutor>();
    const auto job = [input]() { return runPass(input); };
    return executor->run(job);
}
