#pragma once

#include "history/CaptureSource.h"

#include <QDateTime>
#include <QImage>
#include <QUuid>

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
};
