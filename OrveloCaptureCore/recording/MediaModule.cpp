// The application's side of the media module: MediaProbe, TrimExport, the remux
// functions and Mp4FileWriter hand their work to the module, loaded on first use. Where
// it cannot be loaded each says so its own way: recording and trimming with their
// error, a probe as an unreadable file.

#include "recording/MediaModule.h"

#include "platform/FeatureModule.h"
#include "recording/Mp4FileWriter.h"
#include "recording/TrimExport.h"
#include "recording/TrimExportError.h"

const MediaModule *mediaModule()
{
    return FeatureModule::table<MediaModule>();
}

namespace {

const MediaModule &mediaModuleForRecording()
{
    return FeatureModule::required<MediaModule>(QStringLiteral("Screen recording"),
                                                &VideoRecorderError::unavailable);
}

const MediaModule &mediaModuleForTrimming()
{
    return FeatureModule::required<MediaModule>(QStringLiteral("Trimming"),
                                                &TrimExportError::unavailable);
}

} // namespace

MediaProbe::FirstFrameAndDuration MediaProbe::firstFrameAndDuration(const QString &path,
                                                                    const QString &ext, QSize bound)
{
    const MediaModule *module = mediaModule();
    return module ? module->firstFrameAndDuration(path, ext, bound) : FirstFrameAndDuration{};
}

double MediaProbe::duration(const QString &path, const QString &ext)
{
    const MediaModule *module = mediaModule();
    return module ? module->duration(path, ext) : 0;
}

double TrimExport::usableDuration(const QString &path)
{
    return usableDuration(MediaProbe::duration(path, QStringLiteral("mp4")));
}

double TrimExport::videoEnd(const QString &path, double length)
{
    const MediaModule *module = mediaModule();
    return module ? module->videoEnd(path, length) : length;
}

QList<QImage> TrimExport::thumbnails(const QString &path, double duration)
{
    const MediaModule *module = mediaModule();
    return module ? module->thumbnails(path, duration) : QList<QImage>();
}

void TrimExport::exportRange(const QString &source, const QString &destination, double start,
                             double end, std::stop_token stop)
{
    mediaModuleForTrimming().exportRange(source, destination, start, end, std::move(stop));
}

double TrimExport::lengthTolerance(const QString &source, double start, double end)
{
    const MediaModule *module = mediaModule();
    return module ? module->lengthTolerance(source, start, end) : 1.0 / 30;
}

Mp4RemuxResult remuxToFaststartMp4(const QString &source, const QString &destination)
{
    if (const MediaModule *module = mediaModule())
        return module->remuxToFaststartMp4(source, destination);
    Mp4RemuxResult result;
    result.problem = FeatureModule::unavailableMessage(QStringLiteral("Remuxing"));
    return result;
}

qint64 endOfWholeMp4Boxes(const QString &path)
{
    const MediaModule *module = mediaModule();
    return module ? module->endOfWholeMp4Boxes(path) : 0;
}

bool mp4HasVideo(const QString &path)
{
    const MediaModule *module = mediaModule();
    return module && module->mp4HasVideo(path);
}

Mp4FileWriter::Mp4FileWriter(const VideoWriterSettings &settings)
    : m_module(mediaModuleForRecording()), m_writer(m_module.makeMp4Writer(settings))
{
}

Mp4FileWriter::~Mp4FileWriter() = default;

QSize Mp4FileWriter::encodedSize() const
{
    return m_module.encodedSize(*m_writer);
}

void Mp4FileWriter::beginSession(std::chrono::nanoseconds start)
{
    m_writer->beginSession(start);
}

bool Mp4FileWriter::isReadyForMore(MediaTrack track) const
{
    return m_writer->isReadyForMore(track);
}

void Mp4FileWriter::appendVideo(const QImage &frame, std::chrono::nanoseconds time)
{
    m_writer->appendVideo(frame, time);
}

void Mp4FileWriter::appendAudio(MediaTrack track, const AudioBuffer &buffer,
                                std::chrono::nanoseconds time)
{
    m_writer->appendAudio(track, buffer, time);
}

bool Mp4FileWriter::finish()
{
    return m_writer->finish();
}

void Mp4FileWriter::discard()
{
    m_writer->discard();
}

std::optional<VideoRecorderError> Mp4FileWriter::failure() const
{
    return m_module.failure(*m_writer);
}
