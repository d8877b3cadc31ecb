#pragma once

#include "foundation/OrveloError.h"
#include "platform/CameraSource.h"
#include "platform/MediaDeviceCatalog.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QObject>
#include <QString>

// Why the camera did not start; the text is what the recording shows the user.
class CameraError : public OrveloError
{
public:
    enum class Kind { NoCamera, CannotAddInput };

    static CameraError noCamera();
    static CameraError cannotAddInput();

    Kind kind() const { return m_kind; }
    bool operator==(const CameraError &other) const { return m_kind == other.m_kind; }

private:
    CameraError(Kind kind, QString message) : OrveloError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};

// Runs the webcam while a recording shows the camera bubble and keeps its newest frame,
// which the bubble previews and the video recorder stamps into every screen frame.
// Lives on the GUI thread; latest() and the frame provider may be called from any thread.
class CameraCaptureController : public QObject
{
    Q_OBJECT
public:
    using SourceFactory = std::function<std::unique_ptr<CameraSource>()>;
    // The camera a saved id comes to (MediaDeviceCatalog::resolveCamera's rule).
    using CameraResolver = std::function<std::optional<MediaDevice>(const QString &savedID)>;
    // The newest frame, or a null image when there is none.
    using FrameProvider = std::function<QImage()>;

    explicit CameraCaptureController(SourceFactory makeSource,
                                     CameraResolver resolve = defaultResolver(),
                                     QObject *parent = nullptr);
    ~CameraCaptureController() override;

    static CameraResolver defaultResolver();

    // Opens the saved camera (empty: the default one) and starts it; frames follow later.
    // Does nothing while the camera runs. Throws CameraError.
    void start(const QString &savedDeviceID);
    // Returns at once; the change happens later on this object's thread. The camera the
    // id comes to replaces the running one; when it is the one in use, cannot be
    // resolved or opened, or the camera has been stopped meanwhile, nothing changes.
    void switchDevice(const QString &deviceID);
    // Stops the camera and forgets the newest frame and the device.
    void stop();

    bool isRunning() const { return m_source != nullptr; }
    QImage latest() const;
    // The id of the camera in use; empty when stopped.
    QString currentDeviceID() const;
    // For the recorder's thread: gives nothing once the camera is stopped or this
    // controller is gone, and never keeps the controller alive.
    FrameProvider frameProvider() const;

Q_SIGNALS:
    // A newer frame is there. Several frames between two turns of the event loop make
    // one signal.
    void frameUpdated();

private:
    struct FrameSlot;

    void applySwitch(const QString &deviceID);
    CameraSource::FrameHandler frameHandler();

    SourceFactory m_makeSource;
    CameraResolver m_resolve;
    std::unique_ptr<CameraSource> m_source;
    QString m_currentDeviceID;
    std::shared_ptr<FrameSlot> m_slot;
    std::atomic<bool> m_notifyPending{false};
};
