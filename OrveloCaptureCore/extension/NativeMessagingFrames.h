#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>

// The browsers' native-messaging framing: a little-endian 32-bit length, then that
// many bytes of UTF-8 JSON.

// Reads frames from a descriptor on a thread of its own and hands each to the
// receiver's thread; the next frame is read only once readNext() says the last one is
// handled, so messages are handled strictly one after another. A blocking read cannot
// be interrupted: a reader destroyed mid-read leaves its thread to end with the input
// (or the process), and nothing it reads then is delivered.
class FrameReader : public QObject
{
    Q_OBJECT
public:
    enum class End { endOfInput, badLength };

    explicit FrameReader(int fd, QObject *parent = nullptr);
    ~FrameReader() override;

    void start();
    void readNext();

Q_SIGNALS:
    void frameReceived(const QByteArray &message);
    // The input ended (closed, failed, or cut a frame short) or a frame's length was
    // 0 or above the limit; nothing more is read.
    void ended(FrameReader::End why);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Writes frames to a descriptor from one thread of its own, in the order they were
// queued, whichever thread queued them, so frames never interleave. Once the reader
// of the pipe is gone, frames are dropped (SIGPIPE must be ignored by the process).
class FrameWriter
{
public:
    explicit FrameWriter(int fd);
    // Waits a moment for what is queued to be written.
    ~FrameWriter();
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // Any thread.
    void write(QByteArray message);
    // Waits until everything queued so far is written or dropped; false on time-out.
    bool flush(std::chrono::milliseconds timeout);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
