#pragma once

#include "platform/CameraSource.h"

#include <memory>
#include <mutex>

#include <QMediaCaptureSession>
#include <QObject>
#include <QVideoSink>

class QCamera;
class QVideoFrame;

// A camera through Qt Multimedia: a QCamera in a capture session whose video sink turns
// every frame into an image on the thread that delivers it.
class QtCameraSource final : public QObject, public CameraSource
{
    Q_OBJECT
public:
    explicit QtCameraSource(QObject *parent = nullptr);
    ~QtCameraSource() override;

    bool open(const QString &deviceID) override;
    void start(FrameHandler handler) override;
    void stop() override;

private:
    void deliver(const QVideoFrame &frame);

    std::unique_ptr<QCamera> m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    // Held while a frame is handed over, so stop() can wait for one in flight.
    std::mutex m_handlerMutex;
    FrameHandler m_handler;
};
