#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QString>

// One camera, opened by the id the media device catalog gives it. Frames are 32-bit
// images laid out BGRA in memory (QImage::Format_RGB32 or Format_ARGB32_Premultiplied),
// each a picture of its own that the source never writes to again, so a receiver may
// keep it and hand it to other threads.
// open, start and stop are called on one thread; frames come from any thread.
class CameraSource
{
public:
    using FrameHandler = std::function<void(const QImage &frame)>;

    virtual ~CameraSource() = default;

    // False when no camera has this id or it cannot be opened (the source logs why).
    virtual bool open(const QString &deviceID) = 0;
    // Delivers frames to `handler` until stop(). Does nothing before a successful open.
    virtual void start(FrameHandler handler) = 0;
    // Once this returns the handler is neither running nor called again.
    virtual void stop() = 0;
};

// A camera of the camera module; without the module one that opens nothing, so starting
// the camera says no camera was found.
std::unique_ptr<CameraSource> makeCameraSource();
