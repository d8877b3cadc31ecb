#include "capture/CaptureError.h"

CaptureError CaptureError::noDisplayFound()
{
    return CaptureError(Kind::NoDisplayFound, QStringLiteral("No display found for capture."));
}

CaptureError CaptureError::cropFailed()
{
    return CaptureError(Kind::CropFailed, QStringLiteral("Failed to crop the captured image."));
}
