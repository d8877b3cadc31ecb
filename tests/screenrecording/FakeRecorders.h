#pragma once

// Recorders that write a small stand-in file and log every call, for tests of what the
// coordinator asks of a recording. The factory and stop() run on the thread pool, so
// everything shared with the test is behind one mutex.

#include "foundation/OrveloError.h"
#include "screenrecording/ScreenRecorders.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QFile>
#include <QStringList>

class FakeRecorders
{
public:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<ScreenRecorderRequest> requests;
        QStringList calls;
        std::optional<QString> startError;
        std::optional<QString> stopError;
        bool giveNoRecorder = false;
        bool holdStop = false;
        int stopsWaiting = 0;

        void log(const QString &call)
        {
            std::lock_guard lock(mutex);
            calls.append(call);
        }
    };

    class Recorder final : public ScreenRecorder
    {
    public:
        Recorder(std::shared_ptr<Shared> shared, QString path)
            : m_shared(std::move(shared)), m_path(std::move(path))
        {
        }
        void pause() override { m_shared->log(QStringLiteral("pause")); }
        void resume() override { m_shared->log(QStringLiteral("resume")); }
        void setMicMuted(bool muted) override
        {
            m_shared->log(QStringLiteral("micMuted %1").arg(muted));
        }
        void setSystemAudioMuted(bool muted) override
        {
            m_shared->log(QStringLiteral("systemAudioMuted %1").arg(muted));
        }
        void switchMicrophone(const std::optional<QString> &sourceName) override
        {
            m_shared->log(QStringLiteral("switchMicrophone ") +
                          sourceName.value_or(QStringLiteral("(default)")));
        }
        void attachCamera(CameraProvider, const QRectF &normRect) override
        {
            m_shared->log(QStringLiteral("attachCamera ") + rectText(normRect));
        }
        void setCameraTargetRect(const QRectF &normRect) override
        {
            m_shared->log(QStringLiteral("setCameraTargetRect ") + rectText(normRect));
        }
        void detachCamera() override { m_shared->log(QStringLiteral("detachCamera")); }
        QString stop() override
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->calls.append(QStringLiteral("stop"));
            ++m_shared->stopsWaiting;
            m_shared->changed.notify_all();
            m_shared->changed.wait(lock, [this] { return !m_shared->holdStop; });
            --m_shared->stopsWaiting;
            if (m_shared->stopError)
                throw OrveloError(*m_shared->stopError);
            return m_path;
        }

    private:
        std::shared_ptr<Shared> m_shared;
        QString m_path;
    };

    // How the log writes a camera rectangle.
    static QString rectText(const QRectF &rect)
    {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(rect.x(), 0, 'f', 4)
            .arg(rect.y(), 0, 'f', 4)
            .arg(rect.width(), 0, 'f', 4)
            .arg(rect.height(), 0, 'f', 4);
    }

    ScreenRecorderFactory factory() const
    {
        return [shared = m_shared](
                   const ScreenRecorderRequest &request) -> std::unique_ptr<ScreenRecorder> {
            std::lock_guard lock(shared->mutex);
            shared->requests.push_back(request);
            if (shared->startError)
                throw OrveloError(*shared->startError);
            if (shared->giveNoRecorder)
                return nullptr;
            QFile file(request.outputPath);
            if (file.open(QIODevice::WriteOnly))
                file.write("recorded");
            return std::make_unique<Recorder>(shared, request.outputPath);
        };
    }

    void failStartWith(const QString &message)
    {
        set([&] { m_shared->startError = message; });
    }
    void failStopWith(const QString &message)
    {
        set([&] { m_shared->stopError = message; });
    }
    void giveNoRecorder()
    {
        set([&] { m_shared->giveNoRecorder = true; });
    }
    // Stops wait until released, so a test can act while a stop is under way.
    void holdStops()
    {
        set([&] { m_shared->holdStop = true; });
    }
    void releaseStops()
    {
        set([&] { m_shared->holdStop = false; });
        m_shared->changed.notify_all();
    }
    bool stopIsWaiting() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->stopsWaiting > 0;
    }

    QStringList calls() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->calls;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->calls.clear();
    }
    std::vector<ScreenRecorderRequest> requests() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->requests;
    }
    int started() const { return int(requests().size()); }

    // The last recording's level and error reports, from a thread of their own as the
    // recorder's queue would send them.
    void reportLevel(float level) const
    {
        const ScreenRecorderRequest request = requests().back();
        std::thread([&request, level] { request.onLevel(level); }).join();
    }
    void reportError(const QString &message) const
    {
        const ScreenRecorderRequest request = requests().back();
        std::thread([&request, &message] { request.onError(message); }).join();
    }

private:
    template <typename Change> void set(Change change)
    {
        std::lock_guard lock(m_shared->mutex);
        change();
    }

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
