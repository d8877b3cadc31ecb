#pragma once

#include <vector>

#include <QString>
#include <QStringList>

// Makes playable files of recordings an earlier run left behind (a crash, kill -9, a power
// loss, a quit that did not finish in time) in its private `orvelo-recording-*` folder.
// Nothing here deletes or files anything: the caller decides what happens to the sources
// and to what was made of them.
namespace RecordingRecovery {

// What one left-over recording gave.
struct Recovered
{
    QString source;
    // A playable file made from it; empty when nothing could be read.
    QString path;
    // Why nothing could be read, for logs; empty when `path` is set.
    QString problem;
};

// The `orvelo-recording-*` folders directly in `temporaryFolder` that belong to this
// user (real folders, not links), by name.
QStringList leftOverFolders(const QString &temporaryFolder);

// Makes an ordinary MP4 (index first) of a complete or fragmented MP4 cut off anywhere,
// or a complete GIF of one whose trailer (or last frame) is missing, at `destination`,
// which must not exist. Chooses by the source's suffix (.mp4, .gif).
Recovered recover(const QString &source, const QString &destination);

// recover() for every recording file in `folder` (`recording-*.mp4`, `recording-*.gif`),
// each to the same name in `destinationFolder`. Other files are left out.
std::vector<Recovered> recoverFolder(const QString &folder, const QString &destinationFolder);

// Number of whole frames in the GIF at `path` and the offset just past the last one; for
// recover() and tests.
struct GifFrames
{
    int frames = 0;
    qint64 endOfLastFrame = 0;
    bool hasTrailer = false;
};
GifFrames scanGif(const QByteArray &data);

} // namespace RecordingRecovery
