#pragma once

#include "platform/CameraSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QColor>
#include <QSet>
#include <QSize>

// A camera that paints a known picture, for tests of whatever consumes camera frames.
// Frames come either from its own thread at a steady interval or on demand
// (deliverFrame(), from the calling thread), always through the handler given to start().
class SyntheticCameraSource final : public CameraSource
{
public:
    enum class Pattern {
        // A wide picture: a red band on the left, a blue band on the right, each as wide as
        // a centred square leaves over; the square's left half green, its right half
        // yellow. A centre crop shows no band; a mirrored picture swaps the halves. A
        // tall picture has its bands at the top (red) and bottom (blue) instead.
        sideBands,
        // The whole frame in sequenceColour(n) for the n-th frame (from 0), so a reader
        // can tell frames apart and see whether one was torn.
        sequence,
    };

    static inline const QColor firstBand{255, 0, 0};
    static inline const QColor secondBand{0, 0, 255};
    static inline const QColor centreLeft{0, 255, 0};
    static inline const QColor centreRight{255, 255, 0};

    struct Options
    {
        QSize size{1280, 720};
        Pattern pattern = Pattern::sideBands;
        // Zero: frames only on demand.
        std::chrono::milliseconds interval{0};
        // Ids that open() refuses, as a camera that is busy or gone would.
        QSet<QString> refusedIDs;
    };

    SyntheticCameraSource() : SyntheticCameraSource(Options{}) {}
    explicit SyntheticCameraSource(Options options);
    ~SyntheticCameraSource() override;

    static QImage paint(QSize size, Pattern pattern, int frameNumber = 0);
    static QColor sequenceColour(int frameNumber);

    bool open(const QString &deviceID) override;
    void start(FrameHandler handler) override;
    void stop() override;

    // Paints and hands over one frame now, when started. True when it was delivered.
    bool deliverFrame();

    QString openedID() const;
    bool isRunning() const { return m_running; }
    int framesDelivered() const { return m_delivered; }

private:
    void run(std::stop_token stop);

    const Options m_options;
    mutable std::mutex m_mutex; // guards the handler and the opened id; held while delivering
    FrameHandler m_handler;
    QString m_openedID;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_delivered{0};
    std::mutex m_waitMutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};
