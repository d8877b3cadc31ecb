#pragma once

#include "composer/ScreenshotSource.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class ComposerSession;
class QWidget;

// Takes the composer's screenshots: the window showing the composer steps aside, the
// capture runs, the window comes back whatever the capture gave, and an image goes to
// the session the capture was asked for (a new screenshot or the one it replaces).
class ComposerCaptures : public QObject
{
    Q_OBJECT
public:
    // PNG data of a full screen, an area or a window; nothing when cancelled or failed.
    using Capture = std::function<QCoro::Task<std::optional<QByteArray>>(ScreenshotSource)>;

    struct Dependencies
    {
        Clock *clock = nullptr;
        // The window to move aside; null when there is none.
        std::function<QWidget *()> window;
        Capture capture;
    };

    // How long the window has to leave the screen before the capture.
    static constexpr std::chrono::milliseconds settleDelay{160};

    explicit ComposerCaptures(Dependencies dependencies, QObject *parent = nullptr);

    // Runs the capture for `session`; an import is not a capture and is ignored.
    QCoro::Task<> take(std::weak_ptr<ComposerSession> session, ScreenshotSource source, SourceTarget target);

private:
    Dependencies m_deps;
};
