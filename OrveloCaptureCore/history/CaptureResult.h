#pragma once

#include "annotation/SharedPNG.h"
#include "history/CaptureSource.h"

#include <QDateTime>
#include <QImage>
#include <QUuid>

#include <memory>
#include <optional>

// One finished screenshot as it travels through the application. Not persisted: the
// capture history keeps captures in its own files.
struct CaptureResult
{
    QUuid id;
    QImage image;
    CaptureSource source;
    QDateTime timestamp;
    std::optional<QString> recognizedText;
    // The image's PNG encoding once one was started; users check that it still
    // encodes `image` (SharedPNG::reuseOrEncode) as the image may be replaced.
    std::shared_ptr<const SharedPNG> png = nullptr;
};
