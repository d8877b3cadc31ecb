#pragma once

#include <QString>

// What a remux made.
struct Mp4RemuxResult
{
    bool ok = false;
    qint64 videoPackets = 0;
    // Why nothing usable was made, for logs; empty when ok.
    QString problem;
    // errno of a failed write (ENOSPC: the disk is full); 0 otherwise.
    int writeErrno = 0;
};

// Copies the packets of the MP4 at `source` (fragmented or not, possibly cut off at any
// byte) into an ordinary MP4 at `destination` with its index before the media, so any
// player can start it at once. Nothing is re-encoded. Packets the source's index lists
// but whose bytes are missing end their track. `destination` must not exist; it is
// created exclusively and removed again when nothing usable could be written.
Mp4RemuxResult remuxToFaststartMp4(const QString &source, const QString &destination);

// Offset just past the last whole top-level box of the MP4 at `path`: its size when
// complete, less when it was cut off mid-write.
qint64 endOfWholeMp4Boxes(const QString &path);

// Whether the MP4 at `path` yields at least one video packet.
bool mp4HasVideo(const QString &path);
