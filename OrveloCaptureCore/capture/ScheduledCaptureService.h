#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>

class CaptureCoordinator;
class QTimer;

// The settings holder of interval capture that the settings views receive. It holds
// its values and nothing schedules or captures through it yet.
class ScheduledCaptureService : public QObject
{
    Q_OBJECT
public:
    explicit ScheduledCaptureService(CaptureCoordinator *coordinator, QObject *parent = nullptr);

    bool isRunning() const { return m_isRunning; }
    double captureInterval() const { return m_captureInterval; }
    double diffThreshold() const { return m_diffThreshold; }
    std::optional<QRectF> targetRect() const { return m_targetRect; }
    CaptureCoordinator *coordinator() const;

private:
    bool m_isRunning = false;
    double m_captureInterval = 60;
    double m_diffThreshold = 0.02;
    std::optional<QRectF> m_targetRect;
    QTimer *m_timer = nullptr;
    std::optional<QByteArray> m_lastImageData;
    QPointer<QObject> m_coordinator; // weak
};
