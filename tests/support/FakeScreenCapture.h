#pragma once

#include "platform/ScreenCapture.h"
#include "support/ScriptedFrames.h"

#include <QColor>
#include <QImage>
#include <QMutex>

#include <atomic>
#include <optional>

// A desktop in memory: displays and windows as the test sets them, each display's
// pixels a solid colour unless given, and an optional error for the next calls.
// Counts the calls so tests can check how often the screen was read. Its frame streams
// deliver what the test scripts in `frames`.
class FakeScreenCapture final : public ScreenCapture
{
public:
    ShareableContent content;
    std::optional<ScreenCaptureError> failure;
    // An error for the captures alone: the lists still read.
    std::optional<ScreenCaptureError> captureFailure;
    QColor displayColor = Qt::darkCyan;
    // Pixels every display shows instead of displayColor, scaled to its size.
    std::optional<QImage> displayPicture;
    QColor applicationColor = Qt::magenta;
    std::optional<QPoint> pointer;
    std::atomic<int> contentQueries = 0;
    std::atomic<int> displayCaptures = 0;
    // The process whose application image was last asked for, and on which display.
    std::optional<qint64> lastApplication;
    std::optional<ScreenDisplay> lastApplicationDisplay;
    ScriptedFrames frames;

    ShareableContent shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) override
    {
        ++contentQueries;
        throwIfFailing();
        ShareableContent result = content;
        result.windows.removeIf([&](const ScreenWindow &w) {
            return (excludeDesktopWindows && w.type == ScreenWindowType::Desktop) ||
                   (onScreenWindowsOnly && !w.isOnScreen);
        });
        return result;
    }

    QImage captureDisplay(const ScreenDisplay &display, bool) override
    {
        ++displayCaptures;
        throwIfFailing();
        if (captureFailure)
            throw *captureFailure;
        if (displayPicture)
            return displayPicture->scaled(display.frame.size()).convertToFormat(QImage::Format_RGB32);
        QImage image(display.frame.size(), QImage::Format_RGB32);
        image.fill(displayColor);
        return image;
    }

    QImage captureWindow(const ScreenWindow &window) override
    {
        throwIfFailing();
        if (captureFailure)
            throw *captureFailure;
        QImage image(window.frame.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(applicationColor);
        return image;
    }

    QImage captureApplication(const ScreenDisplay &display, qint64 processID) override
    {
        throwIfFailing();
        if (captureFailure)
            throw *captureFailure;
        {
            QMutexLocker lock(&m_mutex);
            lastApplication = processID;
            lastApplicationDisplay = display;
        }
        QImage image(display.frame.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(applicationColor);
        return image;
    }

    std::optional<QPoint> pointerPosition() override { return pointer; }
    bool keepsHiddenWindowContents() override { return false; }

    std::unique_ptr<ScreenFrameStream> frameStream(const FrameStreamTarget &target,
                                                   const FrameStreamConfiguration &configuration) override
    {
        throwIfFailing();
        return frames.makeStream(target, configuration);
    }

private:
    void throwIfFailing()
    {
        if (failure)
            throw *failure;
    }
    QMutex m_mutex;
};
