#pragma once

#include "platform/FeatureModule.h"
#include "recording/MediaProbe.h"
#include "recording/MediaSampleWriter.h"
#include "recording/Mp4Remux.h"
#include "recording/VideoRecorder.h"

#include <optional>
#include <stop_token>

#include <QList>

// The table of the media module (libOrveloMedia.so: FFmpeg's codecs, muxers and
// converters, which cost every start some hundred libraries): what MediaProbe,
// TrimExport, the remux functions and Mp4FileWriter do with libav. The calls keep their
// errors (VideoRecorderError, TrimExportError): the module stays loaded, so what it
// throws is safe to catch here.
struct MediaModule
{
    static constexpr FeatureModule::Identity identity{"OrveloMedia", "orveloMediaModule", 2};

    int version;

    MediaProbe::FirstFrameAndDuration (*firstFrameAndDuration)(const QString &path,
                                                               const QString &ext, QSize bound);
    double (*duration)(const QString &path, const QString &ext);

    double (*videoEnd)(const QString &path, double length);
    QList<QImage> (*thumbnails)(const QString &path, double duration);
    void (*exportRange)(const QString &source, const QString &destination, double start, double end,
                        std::stop_token stop);

    Mp4RemuxResult (*remuxToFaststartMp4)(const QString &source, const QString &destination);
    qint64 (*endOfWholeMp4Boxes)(const QString &path);
    bool (*mp4HasVideo)(const QString &path);

    // Mp4FileWriter's writer; throws VideoRecorderError.
    std::unique_ptr<MediaSampleWriter> (*makeMp4Writer)(const VideoWriterSettings &settings);
    QSize (*encodedSize)(const MediaSampleWriter &writer);
    std::optional<VideoRecorderError> (*failure)(const MediaSampleWriter &writer);

    double (*lengthTolerance)(const QString &source, double start, double end);
};

// The module's table, opened on the first call; null when it cannot be loaded.
const MediaModule *mediaModule();
