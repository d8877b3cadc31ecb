#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

// What an earlier run of the application left of its recordings: the private
// `orvelo-recording-*` folders of a crash, a kill or a quit that did not finish in time,
// and the hidden ".trim-*" files of an interrupted trim. Everything here blocks; it runs
// off the GUI thread.
namespace LeftOverRecordings {

// The lock a recording holds in its private folder while it runs: a folder whose lock
// is held by a live process (this instance or another one) is never touched.
inline const QString lockFileName = QStringLiteral(".lock");

struct Outcome
{
    // The recordings filed, as their new paths.
    QStringList filed;
    // Left-over folders and trim files removed because nothing in them could be read.
    int removed = 0;
};

// Examines every left-over folder of this user in `temporaryFolder` whose lock nobody
// holds: what can be made playable is filed in `recordingsFolder` under the dated name
// of its start, and the folder is removed; a folder whose recording could not be filed
// stays for the next start.
Outcome recover(const QString &temporaryFolder, const QString &recordingsFolder);

// Removes the ".trim-*" files in `folder` that have not been written to for
// `quietSeconds`: no trim runs that long without writing. Returns how many.
int removeStaleTrims(const QString &folder, qint64 quietSeconds = 120);

// Moves `path` into `recordingsFolder` under the dated name of `moment`
// ("Recording-yyyy-MM-dd HH.mm.ss", " 2", " 3" ... when taken), keeping its extension.
// The new path, or nothing when it could not be moved (logged; the file stays).
std::optional<QString> fileAs(const QString &path, const QString &recordingsFolder,
                              const QDateTime &moment);

// The start time a temporary recording's name carries
// ("recording-2026-03-01T09-00-00Z.mp4"); nothing for another name.
std::optional<QDateTime> startOf(const QString &fileName);

// "Recovered 1 recording from the last session", "Recovered 2 recordings ...".
QString recoveredMessage(int count);

} // namespace LeftOverRecordings
