#include "recording/CameraCaptureController.h"

#include <mutex>

#include <QLoggingCategory>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcCameraCapture, "com.orvelo.capture.CameraCapture")

CameraError CameraError::noCamera()
{
    return {Kind::NoCamera, QStringLiteral("No camera found.")};
}

CameraError CameraError::cannotAddInput()
{
    return {Kind::CannotAddInput,
            QStringLiteral("Cannot add camera input to the capture session.")};
}

// The newest frame lives apart from the controller so that the recorder's provider can
// hold it weakly from another thread: the controller is only ever destroyed on its own.
struct CameraCaptureController::FrameSlot
{
    mutable std::mutex mutex;
    QImage frame;

    void put(const QImage &image)
    {
        // The old frame's pixels are released outside the lock.
        QImage replaced;
        std::lock_guard lock(mutex);
        replaced = std::exchange(frame, image);
    }
    QImage get() const
    {
        std::lock_guard lock(mutex);
        return frame;
    }
};

CameraCaptureController::CameraCaptureController(SourceFactory makeSource, CameraResolver resolve,
                                                 QObject *parent)
    : QObject(parent), m_makeSource(std::move(makeSource)), m_resolve(std::move(resolve)),
      m_slot(std::make_shared<FrameSlot>())
{
}

CameraCaptureController::~CameraCaptureController()
{
    // No frame may reach this object once it starts going away.
    if (m_source)
        m_source->stop();
}

CameraCaptureController::CameraResolver CameraCaptureController::defaultResolver()
{
    return [](const QString &savedID) { return MediaDeviceCatalog::resolveCamera(savedID); };
}

void CameraCaptureController::start(const QString &savedDeviceID)
{
    if (m_source)
        return;
    const std::optional<MediaDevice> device = m_resolve(savedDeviceID);
    if (!device)
        throw CameraError::noCamera();
    std::unique_ptr<CameraSource> source = m_makeSource();
    if (!source || !source->open(device->id))
        throw CameraError::cannotAddInput();
    source->start(frameHandler());
    m_source = std::move(source);
    m_currentDeviceID = device->id;
    qCInfo(lcCameraCapture).noquote() << "Camera capture started on" << device->name;
}

void CameraCaptureController::switchDevice(const QString &deviceID)
{
    // Queued on this object: dropped with it when it is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, deviceID] { applySwitch(deviceID); }, Qt::QueuedConnection);
}

void CameraCaptureController::applySwitch(const QString &deviceID)
{
    // A switch asked for before a stop must not turn the camera back on.
    if (!m_source)
        return;
    const std::optional<MediaDevice> device = m_resolve(deviceID);
    if (!device || device->id == m_currentDeviceID)
        return;
    std::unique_ptr<CameraSource> source = m_makeSource();
    if (!source || !source->open(device->id)) {
        qCWarning(lcCameraCapture).noquote()
            << QStringLiteral("Cannot open camera %1; kept the previous one").arg(device->name);
        return;
    }
    m_source->stop();
    source->start(frameHandler());
    m_source = std::move(source);
    m_currentDeviceID = device->id;
    qCInfo(lcCameraCapture).noquote() << "Camera switched to" << device->name;
}

void CameraCaptureController::stop()
{
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_slot->put(QImage());
    m_currentDeviceID.clear();
}

QImage CameraCaptureController::latest() const
{
    return m_slot->get();
}

QString CameraCaptureController::currentDeviceID() const
{
    return m_currentDeviceID;
}

CameraCaptureController::FrameProvider CameraCaptureController::frameProvider() const
{
    return [slot = std::weak_ptr<FrameSlot>(m_slot)]() -> QImage {
        if (const std::shared_ptr<FrameSlot> held = slot.lock())
            return held->get();
        return {};
    };
}

CameraSource::FrameHandler CameraCaptureController::frameHandler()
{
    // Runs on the source's thread; the source stops delivering before this object goes.
    return [this, slot = m_slot](const QImage &frame) {
        slot->put(frame);
        if (!m_notifyPending.exchange(true)) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_notifyPending = false;
                    Q_EMIT frameUpdated();
                },
                Qt::QueuedConnection);
        }
    };
}
