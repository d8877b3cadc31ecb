#include "recording/RecordingRecovery.h"

#include "recording/Mp4Remux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecordingRecovery, "com.orvelo.capture.RecordingRecovery")

namespace RecordingRecovery {

namespace {

bool writeNew(const QString &destination, const QByteArray &head, const QByteArray &tail,
              QString *problem)
{
    const int fd = ::open(QFile::encodeName(destination).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *problem = QStringLiteral("cannot create %1").arg(destination);
        return false;
    }
    QFile file;
    bool written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                   file.write(head) == head.size() && file.write(tail) == tail.size() &&
                   file.flush();
    file.close();
    if (!written) {
        QFile::remove(destination);
        *problem = QStringLiteral("cannot write %1").arg(destination);
    }
    return written;
}

Recovered recoverGif(const QString &source, const QString &destination)
{
    Recovered result{source, {}, {}};
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = QStringLiteral("not readable");
        return result;
    }
    const QByteArray data = file.readAll();
    const GifFrames scan = scanGif(data);
    if (scan.frames == 0) {
        result.problem = QStringLiteral("no whole frame");
        return result;
    }
    // A frame cut off mid-write, and whatever follows the last whole one, is left out.
    if (writeNew(destination, data.left(scan.endOfLastFrame), QByteArray(1, char(0x3B)),
                 &result.problem))
        result.path = destination;
    return result;
}

} // namespace

GifFrames scanGif(const QByteArray &data)
{
    GifFrames result;
    const qint64 size = data.size();
    const auto at = [&data](qint64 i) { return quint8(data[i]); };
    if (size < 13 || !(data.startsWith("GIF87a") || data.startsWith("GIF89a")))
        return result;
    qint64 pos = 13;
    if (at(10) & 0x80)
        pos += 3LL << ((at(10) & 7) + 1);
    // Sub-blocks until the empty one; the offset past it, or -1 when cut off.
    const auto skipBlocks = [&](qint64 from) -> qint64 {
        while (from < size) {
            const int length = at(from);
            from += 1 + length;
            if (length == 0)
                return from <= size ? from : -1;
        }
        return -1;
    };
    while (pos < size) {
        const quint8 introducer = at(pos);
        if (introducer == 0x3B) {
            result.hasTrailer = true;
            return result;
        }
        if (introducer == 0x21) {
            if (pos + 2 > size)
                return result;
            pos = skipBlocks(pos + 2);
        } else if (introducer == 0x2C) {
            if (pos + 10 > size)
                return result;
            const quint8 packed = at(pos + 9);
            pos += 10;
            if (packed & 0x80)
                pos += 3LL << ((packed & 7) + 1);
            pos += 1; // the LZW minimum code size
            pos = pos < size ? skipBlocks(pos) : -1;
            if (pos < 0)
                return result;
            ++result.frames;
            result.endOfLastFrame = pos;
        } else {
            return result;
        }
        if (pos < 0)
            return result;
    }
    return result;
}

QStringList leftOverFolders(const QString &temporaryFolder)
{
    QStringList folders;
    const QDir dir(temporaryFolder);
    const QStringList names =
        dir.entryList({QStringLiteral("orvelo-recording-*")},
                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        folders << path;
    }
    return folders;
}

Recovered recover(const QString &source, const QString &destination)
{
    const QString suffix = QFileInfo(source).suffix().toLower();
    Recovered result{source, {}, {}};
    if (suffix == QLatin1String("gif")) {
        result = recoverGif(source, destination);
    } else if (suffix == QLatin1String("mp4")) {
        const Mp4RemuxResult remux = remuxToFaststartMp4(source, destination);
        if (remux.ok)
            result.path = destination;
        else
            result.problem = remux.problem;
    } else {
        result.problem = QStringLiteral("not a recording");
    }
    if (result.path.isEmpty())
        qCInfo(lcRecordingRecovery) << "Nothing to recover from" << source << ":" << result.problem;
    else
        qCInfo(lcRecordingRecovery) << "Recovered" << source << "→" << result.path;
    return result;
}

std::vector<Recovered> recoverFolder(const QString &folder, const QString &destinationFolder)
{
    std::vector<Recovered> results;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("recording-*.mp4"), QStringLiteral("recording-*.gif")},
                      QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names)
        results.push_back(recover(dir.filePath(name), QDir(destinationFolder).filePath(name)));
    return results;
}

} // namespace RecordingRecovery
