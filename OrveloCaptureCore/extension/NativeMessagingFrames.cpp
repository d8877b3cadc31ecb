#include "extension/NativeMessagingFrames.h"

#include "extension/NativeMessage.h"

#include <QPointer>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

// Exactly `count` bytes, or nothing at the end of input or on a read error.
std::optional<QByteArray> readExactly(int fd, qsizetype count)
{
    QByteArray buffer(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, buffer.data() + done, size_t(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return buffer;
}

bool writeAll(int fd, const char *data, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t wrote = ::write(fd, data + done, size_t(count - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

struct FrameReader::Shared
{
    int fd = -1;
    std::mutex mutex;
    std::condition_variable wake;
    FrameReader *target = nullptr; // cleared when the reader goes
    bool mayReadNext = false;

    // Runs `deliver` on the target's thread unless the target is gone.
    template<typename Deliver>
    bool post(Deliver deliver)
    {
        std::lock_guard lock(mutex);
        if (!target)
            return false;
        QMetaObject::invokeMethod(target, std::move(deliver), Qt::QueuedConnection);
        return true;
    }
};

FrameReader::FrameReader(int fd, QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->fd = fd;
    m_shared->target = this;
}

FrameReader::~FrameReader()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->target = nullptr;
    m_shared->wake.notify_all();
}

void FrameReader::start()
{
    std::thread([shared = m_shared] {
        const auto end = [&shared](End why) {
            shared->post([target = shared->target, why] { Q_EMIT target->ended(why); });
        };
        for (;;) {
            const std::optional<QByteArray> header = readExactly(shared->fd, 4);
            if (!header)
                return end(End::endOfInput);
            const quint32 length = NativeMessage::lengthFromPrefix(header->constData());
            if (length == 0 || length > NativeMessage::maxIncomingBytes)
                return end(End::badLength);
            std::optional<QByteArray> body = readExactly(shared->fd, qsizetype(length));
            if (!body)
                return end(End::endOfInput);
            std::unique_lock lock(shared->mutex);
            if (!shared->target)
                return;
            shared->mayReadNext = false;
            QMetaObject::invokeMethod(
                shared->target,
                [target = shared->target, message = std::move(*body)] { Q_EMIT target->frameReceived(message); },
                Qt::QueuedConnection);
            shared->wake.wait(lock, [&shared] { return shared->mayReadNext || !shared->target; });
            if (!shared->target)
                return;
        }
    }).detach();
}

void FrameReader::readNext()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->mayReadNext = true;
    m_shared->wake.notify_all();
}

struct FrameWriter::Shared
{
    int fd = -1;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<QByteArray> queue;
    bool writing = false;
    bool broken = false;
    bool closing = false;
};

FrameWriter::FrameWriter(int fd) : m_shared(std::make_shared<Shared>())
{
    m_shared->fd = fd;
    std::thread([shared = m_shared] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&shared] { return !shared->queue.empty() || shared->closing; });
            if (shared->queue.empty())
                return;
            QByteArray message = std::move(shared->queue.front());
            shared->queue.pop_front();
            if (shared->broken)
                continue;
            shared->writing = true;
            lock.unlock();
            const QByteArray header = NativeMessage::lengthPrefix(quint32(message.size()));
            const bool ok = writeAll(shared->fd, header.constData(), header.size()) &&
                            writeAll(shared->fd, message.constData(), message.size());
            lock.lock();
            shared->writing = false;
            // The browser went away: what follows could never arrive.
            if (!ok)
                shared->broken = true;
            if (shared->queue.empty())
                shared->idle.notify_all();
        }
    }).detach();
}

FrameWriter::~FrameWriter()
{
    flush(std::chrono::seconds(2));
    std::lock_guard lock(m_shared->mutex);
    m_shared->closing = true;
    m_shared->wake.notify_all();
}

void FrameWriter::write(QByteArray message)
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closing)
        return;
    m_shared->queue.push_back(std::move(message));
    m_shared->wake.notify_all();
}

bool FrameWriter::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, timeout,
                                   [this] { return m_shared->queue.empty() && !m_shared->writing; });
}
