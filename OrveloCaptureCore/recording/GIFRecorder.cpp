#include "recording/GIFRecorder.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <gif_lib.h>
#include <libimagequant.h>
#include <mutex>
#include <omp.h>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGIFRecorder, "com.orvelo.capture.GIFRecorder")

namespace {

QString messageFor(GIFRecorderError::Kind kind)
{
    switch (kind) {
    case GIFRecorderError::Kind::NotRecording:
        return QStringLiteral("No active GIF recording.");
    case GIFRecorderError::Kind::DestinationCreateFailed:
        return QStringLiteral("Could not create GIF destination.");
    case GIFRecorderError::Kind::FinalizeFailed:
        return QStringLiteral("Could not finalize GIF file.");
    case GIFRecorderError::Kind::DiskFull:
        return QStringLiteral(
            "The disk is full. The recording was stopped and what was recorded is kept.");
    case GIFRecorderError::Kind::WriteFailed:
        return QStringLiteral("The GIF file could not be written. The recording was stopped and "
                              "what was recorded is kept.");
    }
    return {};
}

// Kept frames waiting for the encoder. The frame source waits while the queue is full,
// so a slow encoder holds back the stream (whose own bounded queue then drops frames)
// instead of letting frames pile up here.
constexpr std::size_t kMaxPendingFrames = 2;

} // namespace

GIFRecorderError::GIFRecorderError(Kind kind) : OrveloError(messageFor(kind)), m_kind(kind) {}

struct GIFRecorder::State
{
    State(QString path, std::chrono::nanoseconds interval, const Clock &clock)
        : path(std::move(path)), interval(interval), clock(clock)
    {
    }

    const QString path;
    const std::chrono::nanoseconds interval;
    const Clock &clock;

    using TimePoint = std::chrono::steady_clock::time_point;

    // A kept frame for the encoder, with how long the frame kept before it is shown; a
    // frame's delay is known only once the next one is kept, or at a pause or the stop.
    struct Pending
    {
        QImage image; // null: only closes the frame before
        std::optional<std::chrono::nanoseconds> previousShownFor;
    };

    // Frame slots and the queue to the encoder, one lock so that a frame and a pause
    // reach the encoder in the order their times were taken.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    bool active = false;
    bool paused = false;
    // Where the slot of the frame kept last began. Slots follow each other on a fixed
    // grid: taking each one from the time its frame arrived would let a 30 fps stream,
    // whose every third frame arrives right at the slot's end, slip a frame in four.
    TimePoint lastFrameTime{};
    // The next frame kept starts the grid anew (after a resume, or after falling behind).
    bool anchorNextSlot = false;
    // Where the next kept frame starts to be shown: the start or a resume, so the time
    // before the first frame of a stretch is not lost.
    std::optional<TimePoint> stretchBegin;
    // When the frame last kept started to be shown, while its delay is still open.
    std::optional<TimePoint> shownSince;
    std::deque<Pending> pending;
    int pendingImages = 0;
    bool finishing = false;
    std::thread encoder;
    bool closedCleanly = false; // set by the encoder thread before it ends

    std::mutex errorMutex;
    ErrorHandler errorHandler;
    bool errorReported = false;

    std::atomic<qint64> frames{0};

    // Owned by the encoder thread once it runs.
    GifFileType *gif = nullptr;
    int fd = -1;
    // giflib's output, written to the file a whole frame at a time, so the file always
    // ends after a whole frame: a failed write is cut back to `committed` and closed
    // with a trailer there.
    QByteArray unwritten;
    qint64 committed = 0;
    qint64 framesCommitted = 0;
    std::optional<GIFRecorderError::Kind> failureKind; // under errorMutex
    liq_attr *quantizer = nullptr;
    QSize screenSize;
    bool writeFailed = false;
    // The frame encoded last, written once its delay is known.
    struct Encoded
    {
        std::vector<GifByteType> indices;
        std::array<GifColorType, 256> colours{};
        int colourCount = 0;
        QSize size;
    };
    std::optional<Encoded> held;
    bool headerWritten = false;
    // Shown time of every frame so far, and the centiseconds written for it: each delay
    // carries the rounding of the ones before, so the file lasts as long as the recording.
    std::chrono::nanoseconds shownTotal{0};
    qint64 writtenCentiseconds = 0;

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

    bool slotOpen(TimePoint now) const
    {
        return active && !paused && now - lastFrameTime >= interval;
    }

    // The delay of the frame shown since `shownSince`, ending at `end`. Under queueMutex.
    std::optional<std::chrono::nanoseconds> closeShownFrame(TimePoint end)
    {
        if (!shownSince)
            return std::nullopt;
        const auto shownFor =
            std::max(end - *shownSince, std::chrono::steady_clock::duration::zero());
        shownSince.reset();
        return shownFor;
    }

    // On the frame source's thread.
    void take(const ScreenFrame &frame)
    {
        {
            const std::lock_guard lock(queueMutex);
            if (!slotOpen(clock.monotonicNow()))
                return;
        }
        // Converting here lets go of the source's (pooled) buffer at once.
        QImage rgb =
            frame.image.isNull() ? QImage() : frame.image.convertToFormat(QImage::Format_RGBX8888);
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock,
                          [this] { return pendingImages < int(kMaxPendingFrames) || finishing; });
        // A pause or the stop may have come while this frame waited.
        const auto now = clock.monotonicNow();
        if (finishing || !slotOpen(now))
            return;
        // The slot is used even when the sample turns out to carry no picture.
        if (anchorNextSlot || now - lastFrameTime >= 2 * interval)
            lastFrameTime = now;
        else
            lastFrameTime += interval;
        anchorNextSlot = false;
        if (rgb.isNull())
            return;
        const TimePoint grabbed{
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(frame.time)};
        const TimePoint begins = stretchBegin.value_or(grabbed);
        stretchBegin.reset();
        pending.push_back({std::move(rgb), closeShownFrame(begins)});
        ++pendingImages;
        shownSince = begins;
        queueChanged.notify_all();
    }

    // Ends the delay of the frame shown last at `end` (a pause or the stop). Under
    // queueMutex; never waits, so pause() returns at once.
    void closeAt(TimePoint end)
    {
        if (auto shownFor = closeShownFrame(end)) {
            pending.push_back({QImage(), shownFor});
            queueChanged.notify_all();
        }
    }

    // A frame quantised on a thread of its own, taken in order.
    struct InFlight
    {
        std::optional<std::chrono::nanoseconds> previousShownFor;
        bool hasImage = false;
        std::future<std::optional<Encoded>> encoded;
    };

    void runEncoder()
    {
        // Quantising a 720p frame takes about as long as a frame slot on one core, so
        // consecutive frames are quantised side by side on two; the file is still
        // written in order, on this thread.
        const std::size_t parallel =
            std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2);
        std::deque<InFlight> inFlight;
        for (;;) {
            Pending next;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [this] { return !pending.empty() || finishing; });
                if (pending.empty())
                    break;
                next = std::move(pending.front());
                pending.pop_front();
                if (!next.image.isNull())
                    --pendingImages;
                queueChanged.notify_all();
            }
            if (writeFailed)
                continue;
            InFlight item;
            item.previousShownFor = next.previousShownFor;
            if (!next.image.isNull()) {
                if (screenSize.isEmpty())
                    screenSize = next.image.size();
                item.hasImage = true;
                item.encoded = std::async(std::launch::async, &State::quantise, quantizer,
                                          std::move(next.image), screenSize);
            }
            inFlight.push_back(std::move(item));
            while (inFlight.size() > parallel ||
                   (!inFlight.empty() && !inFlight.front().hasImage)) {
                takeInOrder(std::move(inFlight.front()));
                inFlight.pop_front();
            }
        }
        while (!inFlight.empty()) {
            takeInOrder(std::move(inFlight.front()));
            inFlight.pop_front();
        }
        // A frame whose end never came (the recorder went away without a stop) is shown
        // for one interval.
        if (held && !writeFailed)
            writeHeldAndFlush(interval);
        // After the last frame, on this thread: nothing can be appended to a closed file.
        closedCleanly = close();
    }

    // Writes the frame before `item` once `item` brings its delay, then holds `item`'s.
    void takeInOrder(InFlight item)
    {
        std::optional<Encoded> encoded;
        if (item.hasImage)
            encoded = item.encoded.get();
        if (writeFailed)
            return;
        if (item.previousShownFor) {
            if (held) {
                writeHeldAndFlush(*item.previousShownFor);
            } else {
                // Its picture could not be quantised: the next frame shows for it.
                shownTotal += *item.previousShownFor;
            }
        }
        if (!item.hasImage || writeFailed)
            return;
        if (!headerWritten) {
            if (!writeHeader(screenSize)) {
                fail();
                return;
            }
            if (const int error = flush()) {
                fail(error);
                return;
            }
            headerWritten = true;
        }
        if (encoded) {
            held = std::move(*encoded);
            ++frames;
        }
    }

    static int output(GifFileType *file, const GifByteType *bytes, int length)
    {
        static_cast<State *>(file->UserData)
            ->unwritten.append(reinterpret_cast<const char *>(bytes), length);
        return length;
    }

    // Writes what giflib has made since the last whole frame; errno on failure.
    int flush()
    {
        qint64 done = 0;
        while (done < unwritten.size()) {
            const ssize_t n =
                ::write(fd, unwritten.constData() + done, size_t(unwritten.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            done += n;
        }
        committed += done;
        unwritten.clear();
        return 0;
    }

    void fail(int error = 0)
    {
        writeFailed = true;
        const auto kind = error == ENOSPC || error == EDQUOT ? GIFRecorderError::Kind::DiskFull
                                                             : GIFRecorderError::Kind::WriteFailed;
        {
            const std::lock_guard lock(errorMutex);
            if (!failureKind)
                failureKind = kind;
        }
        report(GIFRecorderError(kind).userFacingMessage());
    }

    bool writeHeader(QSize size)
    {
        if (EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, nullptr) != GIF_OK)
            return false;
        // Loop forever (count 0).
        static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                                  'P', 'E', '2', '.', '0'};
        GifByteType loop[] = {1, 0, 0};
        return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
               EGifPutExtensionBlock(gif, sizeof application, application) == GIF_OK &&
               EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK &&
               EGifPutExtensionTrailer(gif) == GIF_OK;
    }

    // Quantises `image`, cut to `screen`, on the calling thread; nothing when the
    // picture cannot be quantised (that frame is then skipped).
    static std::optional<Encoded> quantise(const liq_attr *settings, QImage image, QSize screen)
    {
        // libimagequant parallelises with OpenMP, whose idle workers spin; frames are
        // quantised side by side instead, each on one core.
        omp_set_num_threads(1);
        // Every frame must fit the screen the file declared; a source that grows later
        // (a resized window) is cut at its size.
        const int width = std::min(image.width(), screen.width());
        const int height = std::min(image.height(), screen.height());
        std::vector<const uchar *> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[std::size_t(y)] = image.constScanLine(y);
        liq_attr *attr = liq_attr_copy(settings);
        if (!attr)
            return std::nullopt;
        liq_image *input = liq_image_create_rgba_rows(
            attr, reinterpret_cast<void *const *>(const_cast<uchar **>(rows.data())), width, height,
            0);
        liq_result *result = nullptr;
        if (!input || liq_image_quantize(input, attr, &result) != LIQ_OK) {
            if (input)
                liq_image_destroy(input);
            liq_attr_destroy(attr);
            return std::nullopt;
        }
        // Dithering would triple the remapping time and defeat the compression of flat
        // screen areas.
        liq_set_dithering_level(result, 0.0f);
        Encoded frame;
        frame.size = QSize(width, height);
        frame.indices.resize(std::size_t(width) * std::size_t(height));
        const bool remapped = liq_write_remapped_image(result, input, frame.indices.data(),
                                                       frame.indices.size()) == LIQ_OK;
        if (remapped) {
            const liq_palette *palette = liq_get_palette(result);
            frame.colourCount = int(std::min(palette->count, 256u));
            for (int i = 0; i < frame.colourCount; ++i)
                frame.colours[std::size_t(i)] = {palette->entries[i].r, palette->entries[i].g,
                                                 palette->entries[i].b};
        }
        liq_result_destroy(result);
        liq_image_destroy(input);
        liq_attr_destroy(attr);
        if (!remapped)
            return std::nullopt;
        return frame;
    }

    void writeHeldAndFlush(std::chrono::nanoseconds shownFor)
    {
        if (!writeHeld(shownFor)) {
            fail();
            return;
        }
        if (const int error = flush()) {
            fail(error);
            return;
        }
        ++framesCommitted;
    }

    // Writes the held frame, shown for `shownFor`.
    bool writeHeld(std::chrono::nanoseconds shownFor)
    {
        Encoded frame = std::move(*held);
        held.reset();
        constexpr std::chrono::nanoseconds centisecond = std::chrono::milliseconds(10);
        shownTotal += shownFor;
        const qint64 dueCentiseconds = (shownTotal + centisecond / 2) / centisecond;
        // A zero delay makes players fall back to a default of their own.
        const qint64 centiseconds =
            std::clamp(dueCentiseconds - writtenCentiseconds, qint64(1), qint64(65535));
        writtenCentiseconds += centiseconds;

        // A GIF colour table holds a power of two of entries.
        int tableSize = 2;
        while (tableSize < frame.colourCount)
            tableSize *= 2;
        ColorMapObject *map = GifMakeMapObject(tableSize, frame.colours.data());
        if (!map)
            return false;
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = int(centiseconds);
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t extensionLength = EGifGCBToExtension(&control, extension);

        const int width = frame.size.width();
        bool written =
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) ==
                GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, frame.size.height(), false, map) == GIF_OK;
        GifFreeMapObject(map);
        for (int y = 0; written && y < frame.size.height(); ++y)
            written = EGifPutLine(gif, frame.indices.data() + std::size_t(y) * std::size_t(width),
                                  width) == GIF_OK;
        return written;
    }

    // Writes the trailer and closes the file. False when it holds no whole frame. After
    // a failed write, the file is cut back to its last whole frame and ends there.
    bool close()
    {
        if (!gif)
            return false;
        int error = 0;
        const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
        gif = nullptr;
        if (!closed)
            qCWarning(lcGIFRecorder) << "Closing the GIF failed:" << GifErrorString(error);
        bool complete = false;
        if (!writeFailed) {
            if (const int written = flush())
                fail(written);
            else
                complete = true;
        }
        if (!complete) {
            // Cutting frees what the failed write took, so the one-byte trailer fits.
            static const char trailer = ';';
            complete = ::ftruncate(fd, committed) == 0 && ::pwrite(fd, &trailer, 1, committed) == 1;
            if (!complete)
                qCWarning(lcGIFRecorder)
                    << "Cannot end the GIF after its last whole frame:" << strerror(errno);
        }
        if (::close(fd) != 0 && complete && !writeFailed)
            fail(errno);
        fd = -1;
        return complete && framesCommitted > 0;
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
        if (fd >= 0)
            ::close(fd);
        if (quantizer)
            liq_attr_destroy(quantizer);
    }
};

GIFRecorder::GIFRecorder(QString outputPath, std::chrono::nanoseconds frameInterval,
                         const Clock &clock)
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

    // Made here, exclusively: whatever is at the path already is never replaced.
    state.fd = ::open(QFile::encodeName(state.path).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (state.fd < 0)
        throw GIFRecorderError(GIFRecorderError::Kind::DestinationCreateFailed);
    int error = 0;
    state.gif = EGifOpen(&state, &State::output, &error);
    if (!state.gif) {
        ::close(state.fd);
        state.fd = -1;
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
        const std::lock_guard lock(state.queueMutex);
        state.active = true;
        // The first frame comes one interval after the start, and is shown from it.
        state.lastFrameTime = state.clock.monotonicNow();
        state.stretchBegin = state.lastFrameTime;
    }
    qCInfo(lcGIFRecorder).noquote()
        << QStringLiteral("GIFRecorder started → %1").arg(QFileInfo(state.path).fileName());
}

QString GIFRecorder::stop()
{
    if (!m_stream)
        throw GIFRecorderError(GIFRecorderError::Kind::NotRecording);
    State &state = *m_state;
    // After this no frame handler runs, so the encoder's queue only shrinks.
    m_stream->stop();
    m_droppedFrames = m_stream->droppedSamples();
    m_stream.reset();
    {
        const std::lock_guard lock(state.queueMutex);
        state.active = false;
        state.closeAt(state.clock.monotonicNow());
    }
    state.finishEncoder();
    if (!state.closedCleanly) {
        QFile::remove(state.path);
        throw GIFRecorderError(GIFRecorderError::Kind::FinalizeFailed);
    }
    if (const auto cause = failure())
        qCWarning(lcGIFRecorder).noquote()
            << QStringLiteral("GIFRecorder kept %1 frames written before: %2")
                   .arg(state.framesCommitted)
                   .arg(cause->userFacingMessage());
    qCInfo(lcGIFRecorder).noquote()
        << QStringLiteral("GIFRecorder finished: %1 frames, %2 dropped at the stream → %3")
               .arg(state.frames.load())
               .arg(m_droppedFrames)
               .arg(QFileInfo(state.path).fileName());
    return state.path;
}

void GIFRecorder::pause()
{
    State &state = *m_state;
    const std::lock_guard lock(state.queueMutex);
    if (state.paused)
        return;
    state.paused = true;
    // The frame before a pause lasts until the pause began.
    if (state.active)
        state.closeAt(state.clock.monotonicNow());
}

void GIFRecorder::resume()
{
    State &state = *m_state;
    const std::lock_guard lock(state.queueMutex);
    if (!state.paused)
        return;
    state.paused = false;
    // The next frame is taken at once and shown from now; the pause leaves no trace in
    // the file.
    const auto now = state.clock.monotonicNow();
    state.lastFrameTime = now - state.interval;
    state.anchorNextSlot = true;
    state.stretchBegin = now;
}

qint64 GIFRecorder::frameCount() const
{
    return m_state->frames.load();
}

std::optional<GIFRecorderError> GIFRecorder::failure() const
{
    const std::lock_guard lock(m_state->errorMutex);
    if (!m_state->failureKind)
        return std::nullopt;
    return GIFRecorderError(*m_state->failureKind);
}

QString GIFRecorder::outputPath() const
{
    return m_state->path;
}
