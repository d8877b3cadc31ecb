#pragma once

#include <optional>

#include <QByteArray>
#include <QStringList>

// Reading of the file service's error bodies, shared by the REST client and the tour
// upload queue.
namespace SyncErrorBodies {

// The fingerprints the server lacks, for a 409 answer whose body's "error" is
// "file_missing" (an empty list when it names none); nothing for any other answer.
std::optional<QStringList> fileMissing(int status, const QByteArray &body);

} // namespace SyncErrorBodies
