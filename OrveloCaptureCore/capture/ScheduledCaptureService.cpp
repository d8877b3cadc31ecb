#include "capture/ScheduledCaptureService.h"

#include "capture/CaptureCoordinator.h"

ScheduledCaptureService::ScheduledCaptureService(CaptureCoordinator *coordinator, QObject *parent)
    : QObject(parent), m_coordinator(coordinator)
{
}

CaptureCoordinator *ScheduledCaptureService::coordinator() const
{
    return qobject_cast<CaptureCoordinator *>(m_coordinator.data());
}
