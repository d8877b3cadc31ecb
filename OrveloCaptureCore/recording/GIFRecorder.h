#pragma once

#include "foundation/OrveloError.h"
#include "platform/MediaStreams.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

class Clock;

class GIFRecorderError : public OrveloError
{
public:
    enum class Kind {
        NotRecording,
        DestinationCreateFailed,
        FinalizeFailed,
        // Why writing stopped mid-recording; the frames written up to then are kept.
        DiskFull,
        WriteFailed
    };

    explicit GIFRecorderError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Turns one screen recording into a looping animated GIF, written frame by frame so
// memory stays flat however long it runs. At most one frame is kept per interval, and
// each is shown for as long as it stood on screen, from the frames' grab times, so the
// file plays at the speed it was recorded: a slow source gives longer frames, a paused
// stretch nothing. Each frame gets its own palette of up to 256 colours.
//
// Kept frames are handed to the recorder's own thread, which has them quantised (two
// side by side where there are two cores), writes each
// one when the next (or a pause, or the stop) ends it, and, after the last one, closes
// the file; a frame can therefore never reach a closed file. start() and stop() block
// (stop waits for the queued frames to be written): callers run them off the GUI
// thread. pause() and resume() return at once. One recorder serves one recording.
class GIFRecorder
{
public:
    using ErrorHandler = std::function<void(const QString &message)>;

    // Writes only to `outputPath`. `clock` decides the frame slots and must outlive
    // the recorder; its monotonic time is the one the frames are stamped on.
    GIFRecorder(QString outputPath, std::chrono::nanoseconds frameInterval, const Clock &clock);
    ~GIFRecorder();
    GIFRecorder(const GIFRecorder &) = delete;
    GIFRecorder &operator=(const GIFRecorder &) = delete;

    // Called at most once, from whichever thread noticed, when the recording can go on
    // no longer: the source ended or the file could not be written. It may run on the
    // stream's thread, so it must not call stop() itself: post that elsewhere.
    void setErrorHandler(ErrorHandler handler);

    // Creates the output file, never replacing one there, and starts `frames`. Throws
    // GIFRecorderError (DestinationCreateFailed) when the file cannot be made, or the
    // stream's own error when it does not start. The first frame is taken one interval
    // after the start.
    void start(std::unique_ptr<ScreenFrameStream> frames);

    // Stops the stream, writes what is queued, closes the file and returns its path.
    // Throws NotRecording without a running recording (also the second time) and
    // FinalizeFailed when no frame was recorded; the empty file is then removed. After a
    // failed write the frames written before it are kept as a complete GIF and its path
    // is returned; failure() says why it ended early.
    QString stop();

    // While paused frames are dropped; the first frame after resume() is taken at once.
    void pause();
    void resume();

    // Frames encoded so far.
    qint64 frameCount() const;
    // Frames the stream dropped because the recorder had not taken the ones before;
    // known once stop() has returned.
    qint64 droppedFrames() const { return m_droppedFrames; }
    // What stopped the writing, once something did.
    std::optional<GIFRecorderError> failure() const;
    QString outputPath() const;

private:
    struct State;

    // Outlives the stream: the stream's handlers point into it until stop() returns.
    std::unique_ptr<State> m_state;
    std::unique_ptr<ScreenFrameStream> m_stream;
    bool m_started = false;
    qint64 m_droppedFrames = 0;
};
