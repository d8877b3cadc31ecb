#include "recording/GIFRecorder.h"

#include "foundation/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <gif_lib.h>
#include <libimagequant.h>

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcGIFRecorder, "com.orvelo.capture.GIFRecorder")

namespace {

QString messageFor(GIFRecorderError::Kind kind)
{
    switch (kind) {
    case GIFRecorderError::Kind::NotRecording: return QStringLiteral("No active GIF recording.");
    case GIFRecorderError::Kind::DestinationCreateFailed: return QStringLiteral("Could not create GIF destination.");
    case GIFRecorderError::Kind::FinalizeFailed: return QStringLiteral("Could not finalize GIF file.");
    }
    return {};
}

// Kept frames waiting for the encoder. The frame source waits while the queue is full,
// so a slow encoder holds back the stream (whose own bounded queue then drops frames)
// instead of letting frames pile up here.
constexpr std::size_t kMaxPendingFrames = 2;

} // namespace

GIFRecorderError::GIFRecorderError(Kind kind)
    : OrveloError(messageFor(kind))
    , m_kind(kind)
{
}

struct GIFRecorder::State
{
    State(QString path, std::chrono::nanoseconds interval, const Clock &clock)
        : path(std::move(path))
        , interval(interval)
        , clock(clock)
    {
    }

    const QString path;
    const std::chrono::nanoseconds interval;
    const Clock &clock;

    // Frame slots: read and changed by the frame source's thread, pause() and resume().
    std::mutex slotMutex;
    bool active = false;
    bool paused = false;
    std::chrono::steady_clock::time_point lastFrameTime{};

    std::mutex errorMutex;
    ErrorHandler errorHandler;
    bool errorReported = false;

    // Hand-off to the encoder thread.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<QImage> pending;
    bool finishing = false;
    std::thread encoder;
    bool closedCleanly = false; // set by the encoder thread before it ends

    std::atomic<qint64> frames{0};

    // Owned by the encoder thread once it runs.
    GifFileType *gif = nullptr;
    liq_attr *quantizer = nullptr;
    QSize screenSize;
    bool writeFailed = false;
    std::vector<const uchar *> rows;
    std::vector<GifByteType> indices;

    void report(const QString &message)
    {
        ErrorHandler handler;
        {
            const std::lock_guard lock(errorMutex);
            if (errorReported)
                return;
            errorReported = true;
            handler = errorHandler;
        }
        qCWarning(lcGIFRecorder) << "GIF recording failed:" << message;
        if (handler)
            handler(message);
    }

    // On the frame source's thread.
    void take(const ScreenFrame &frame)
    {
        {
            const std::lock_guard lock(slotMutex);
            if (!active || paused)
                return;
            const auto now = clock.monotonicNow();
            if (now - lastFrameTime < interval)
                return;
            // The slot is used even when the sample turns out to carry no picture.
            lastFrameTime = now;
        }
        if (frame.image.isNull())
            return;
        // Converting here lets go of the source's (pooled) buffer at once.
        QImage rgb = frame.image.convertToFormat(QImage::Format_RGBX8888);
        if (rgb.isNull())
            return;
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock, [this] { return pending.size() < kMaxPendingFrames || finishing; });
        if (finishing)
            return;
        pending.push_back(std::move(rgb));
        queueChanged.notify_all();
    }

    void runEncoder()
    {
        // libimagequant parallelises with OpenMP, whose idle workers spin; beside the
        // capture and everything else running during a recording that costs more than
        // it gains. One core keeps up with ten frames a second.
        omp_set_num_threads(1);
        for (;;) {
            QImage image;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [this] { return !pending.empty() || finishing; });
                if (pending.empty())
                    break;
                image = std::move(pending.front());
                pending.pop_front();
                queueChanged.notify_all();
            }
            if (!writeFailed && !encode(image)) {
                writeFailed = true;
                report(QStringLiteral("Could not write GIF file."));
            }
        }
        // After the last frame, on this thread: nothing can be appended to a closed file.
        closedCleanly = close();
    }

    bool writeHeader(QSize size)
    {
        if (EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, nullptr) != GIF_OK)
            return false;
        // Loop forever (count 0).
        static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        GifByteType loop[] = {1, 0, 0};
        return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof application, application) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK
            && EGifPutExtensionTrailer(gif) == GIF_OK;
    }

    // False only when the file could not be written; a picture that cannot be
    // quantised is skipped.
    bool encode(const QImage &image)
    {
        if (screenSize.isEmpty()) {
            screenSize = image.size();
            if (!writeHeader(screenSize))
                return false;
        }
        // Every frame must fit the screen the file declared; a source that grows later
        // (a resized window) is cut at its size.
        const int width = std::min(image.width(), screenSize.width());
        const int height = std::min(image.height(), screenSize.height());

        rows.resize(std::size_t(height));
        for (int y = 0; y < height; ++y)
            rows[std::size_t(y)] = image.constScanLine(y);
        liq_image *input = liq_image_create_rgba_rows(quantizer, reinterpret_cast<void *const *>(
                                                          const_cast<uchar **>(rows.data())),
                                                      width, height, 0);
        if (!input)
            return true;
        liq_result *result = nullptr;
        if (liq_image_quantize(input, quantizer, &result) != LIQ_OK) {
            liq_image_destroy(input);
            return true;
        }
        // Dithering would triple the remapping time and defeat the compression of flat
        // screen areas.
        liq_set_dithering_level(result, 0.0f);
        indices.resize(std::size_t(width) * std::size_t(height));
        const bool remapped = liq_write_remapped_image(result, input, indices.data(), indices.size()) == LIQ_OK;
        std::array<GifColorType, 256> colours{};
        int colourCount = 0;
        if (remapped) {
            const liq_palette *palette = liq_get_palette(result);
            colourCount = int(std::min(palette->count, 256u));
            for (int i = 0; i < colourCount; ++i)
                colours[std::size_t(i)] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
        }
        liq_result_destroy(result);
        liq_image_destroy(input);
        if (!remapped)
            return true;

        // A GIF colour table holds a power of two of entries.
        int tableSize = 2;
        while (tableSize < colourCount)
            tableSize *= 2;
        ColorMapObject *map = GifMakeMapObject(tableSize, colours.data());
        if (!map)
            return false;

        const long centiseconds = std::lround(double(interval.count()) / 1e7);
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = int(std::clamp(centiseconds, 0L, 65535L));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t extensionLength = EGifGCBToExtension(&control, extension);

        bool written = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) == GIF_OK
                    && EGifPutImageDesc(gif, 0, 0, width, height, false, map) == GIF_OK;
        GifFreeMapObject(map);
        for (int y = 0; written && y < height; ++y)
            written = EGifPutLine(gif, indices.data() + std::size_t(y) * std::size_t(width), width) == GIF_OK;
        if (written)
            ++frames;
        return written;
    }

    // Writes the trailer and closes the file. False when it is not a complete GIF.
    bool close()
    {
        if (!gif)
            return false;
        int error = 0;
        const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
        gif = nullptr;
        if (!closed)
            qCWarning(lcGIFRecorder) << "Closing the GIF failed:" << GifErrorString(error);
        return closed && !writeFailed && frames.load() > 0;
    }

    void finishEncoder()
    {
        if (!encoder.joinable())
            return;
        {
            const std::lock_guard lock(queueMutex);
            finishing = true;
        }
        queueChanged.notify_all();
        encoder.join();
    }

    ~State()
    {
        finishEncoder();
        if (gif)
            EGifCloseFile(gif, nullptr);
        if (quantizer)
            liq_attr_destroy(quantizer);
    }
};

GIFRecorder::GIFRecorder(QString outputPath, std::chrono::nanoseconds frameInterval, const Clock &clock)
    : m_state(std::make_unique<State>(std::move(outputPath), frameInterval, clock))
{
}

GIFRecorder::~GIFRecorder()
{
    // The stream's handlers point into the state: stop it first.
    if (m_stream)
        m_stream->stop();
}

void GIFRecorder::setErrorHandler(ErrorHandler handler)
{
    const std::lock_guard lock(m_state->errorMutex);
    m_state->errorHandler = std::move(handler);
}

void GIFRecorder::start(std::unique_ptr<ScreenFrameStream> frames)
{
    if (m_started)
        throw std::logic_error("a GIF recorder records once");
    m_started = true;
    State &state = *m_state;

    QFile::remove(state.path);
    const int fd = ::open(QFile::encodeName(state.path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw GIFRecorderError(GIFRecorderError::Kind::DestinationCreateFailed);
    int error = 0;
    state.gif = EGifOpenFileHandle(fd, &error);
    if (!state.gif) {
        ::close(fd);
        QFile::remove(state.path);
        throw GIFRecorderError(GIFRecorderError::Kind::DestinationCreateFailed);
    }
    EGifSetGifVersion(state.gif, true);
    state.quantizer = liq_attr_create();
    liq_set_max_colors(state.quantizer, 256);
    // Fast enough for ten 720p frames a second on one core; slower settings gain
    // little on screen content.
    liq_set_speed(state.quantizer, 8);
    state.encoder = std::thread([&state] { state.runEncoder(); });

    try {
        frames->start([&state](ScreenFrame frame) { state.take(frame); },
                      [&state](const QString &message) { state.report(message); });
    } catch (...) {
        state.finishEncoder();
        QFile::remove(state.path);
        throw;
    }
    m_stream = std::move(frames);
    {
        const std::lock_guard lock(state.slotMutex);
        state.active = true;
        // The first frame comes one interval after the start.
        state.lastFrameTime = state.clock.monotonicNow();
    }
    qCInfo(lcGIFRecorder).noquote() << QStringLiteral("GIFRecorder started → %1").arg(QFileInfo(state.path).fileName());
}

QString GIFRecorder::stop()
{
    if (!m_stream)
        throw GIFRecorderError(GIFRecorderError::Kind::NotRecording);
    State &state = *m_state;
    // After this no frame handler runs, so the encoder's queue only shrinks.
    m_stream->stop();
    m_stream.reset();
    {
        const std::lock_guard lock(state.slotMutex);
        state.active = false;
    }
    state.finishEncoder();
    if (!state.closedCleanly) {
        QFile::remove(state.path);
        throw GIFRecorderError(GIFRecorderError::Kind::FinalizeFailed);
    }
    qCInfo(lcGIFRecorder).noquote() << QStringLiteral("GIFRecorder finished: %1 frames → %2")
                                           .arg(state.frames.load())
                                           .arg(QFileInfo(state.path).fileName());
    return state.path;
}

void GIFRecorder::pause()
{
    const std::lock_guard lock(m_state->slotMutex);
    m_state->paused = true;
}

void GIFRecorder::resume()
{
    const std::lock_guard lock(m_state->slotMutex);
    m_state->paused = false;
    // The next frame is taken at once; the pause leaves no trace in the file.
    m_state->lastFrameTime = m_state->clock.monotonicNow() - m_state->interval;
}

qint64 GIFRecorder::frameCount() const
{
    return m_state->frames.load();
}

QString GIFRecorder::outputPath() const
{
    return m_state->path;
}
