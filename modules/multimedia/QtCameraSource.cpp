#include "QtCameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QVideoFrame>

Q_LOGGING_CATEGORY(lcQtCamera, "com.orvelo.capture.CameraCapture.qt")

QtCameraSource::QtCameraSource(QObject *parent) : QObject(parent)
{
    // Direct: frames are converted on the thread the backend delivers them on, never
    // queued behind the GUI.
    connect(
        &m_sink, &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame &frame) { deliver(frame); }, Qt::DirectConnection);
}

QtCameraSource::~QtCameraSource()
{
    stop();
    // The camera goes first, before the sink and the lock its frames pass through.
    disconnect(&m_sink, nullptr, this, nullptr);
    m_session.setCamera(nullptr);
    m_session.setVideoSink(nullptr);
    m_camera.reset();
}

bool QtCameraSource::open(const QString &deviceID)
{
    const QByteArray id = deviceID.toUtf8();
    QCameraDevice chosen;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.id() == id) {
            chosen = device;
            break;
        }
    }
    if (chosen.isNull()) {
        qCWarning(lcQtCamera) << "No camera has the id" << deviceID;
        return false;
    }
    auto camera = std::make_unique<QCamera>(chosen);
    if (camera->error() != QCamera::NoError) {
        qCWarning(lcQtCamera) << "Cannot open camera" << chosen.description() << ":"
                              << camera->errorString();
        return false;
    }
    connect(camera.get(), &QCamera::errorOccurred, this,
            [name = chosen.description()](QCamera::Error, const QString &text) {
                qCWarning(lcQtCamera) << "Camera" << name << "failed:" << text;
            });
    m_session.setCamera(camera.get());
    m_session.setVideoSink(&m_sink);
    m_camera = std::move(camera);
    return true;
}

void QtCameraSource::start(FrameHandler handler)
{
    if (!m_camera)
        return;
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
    }
    m_camera->start();
}

void QtCameraSource::stop()
{
    if (m_camera)
        m_camera->stop();
    std::lock_guard lock(m_handlerMutex);
    m_handler = nullptr;
}

void QtCameraSource::deliver(const QVideoFrame &frame)
{
    std::lock_guard lock(m_handlerMutex);
    if (!m_handler || !frame.isValid())
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_handler(image);
}
