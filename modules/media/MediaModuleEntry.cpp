// The media module's entry point: its table over the libav code beside it.

#include "LibavMp4Writer.h"
#include "platform/FeatureModule.h"
#include "recording/MediaModule.h"
#include "recording/TrimExport.h"

namespace {

std::unique_ptr<MediaSampleWriter> makeMp4Writer(const VideoWriterSettings &settings)
{
    return std::make_unique<LibavMp4Writer>(settings);
}

QSize encodedSize(const MediaSampleWriter &writer)
{
    return static_cast<const LibavMp4Writer &>(writer).encodedSize();
}

std::optional<VideoRecorderError> failure(const MediaSampleWriter &writer)
{
    return static_cast<const LibavMp4Writer &>(writer).failure();
}

const MediaModule table{
    MediaModule::identity.version,
    &MediaProbe::firstFrameAndDuration,
    &MediaProbe::duration,
    &TrimExport::videoEnd,
    &TrimExport::thumbnails,
    &TrimExport::exportRange,
    &remuxToFaststartMp4,
    &endOfWholeMp4Boxes,
    &mp4HasVideo,
    &makeMp4Writer,
    &encodedSize,
    &failure,
    &TrimExport::lengthTolerance,
};

} // namespace

ORVELO_MODULE_TABLE(orveloMediaModule, table)
