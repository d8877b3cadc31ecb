#pragma once

#include "capture/CaptureHelpers.h"
#include "platform/ScreenCapture.h"

#include <functional>
#include <optional>

#include <QList>
#include <QRect>
#include <QString>

class QScreen;

// What the source picker offers.
enum class SourcePickerKind { Display, Window, Application };

// One picker as its caller builds it: the texts, the candidates of its kind and what
// a pick or a cancel does. Only the list and the callback of `kind` are read. The
// picker never closes itself: each callback closes it first.
struct SourcePickerOverlay
{
    QString prompt;
    // "Capture" or "Record", for the cards' hover labels.
    QString verb;
    SourcePickerKind kind = SourcePickerKind::Display;
    QList<ScreenDisplay> displays;
    QList<ScreenWindow> windows;
    QList<PickerApp> apps;
    std::function<void(const ScreenDisplay &)> onDisplay;
    std::function<void(const ScreenWindow &)> onWindow;
    std::function<void(const ScreenApplication &)> onApplication;
    std::function<void()> onCancel;
    // Once the picker has left the screen, however it went: closed by a callback or by
    // its owner, replaced by another picker, or destroyed with its controller.
    std::function<void()> onClosed;
};

// The texts the picker's cards show.
namespace SourcePickerText {

// "1920 × 1080".
QString resolution(const ScreenDisplay &display);
// Display height over width, the width taken as at least 1.
double aspectRatio(const ScreenDisplay &display);
// The screen's friendly name, its model or connector name as the desktop reports it;
// "Display" when no screen of this desktop shows the display.
QString displayName(const ScreenDisplay &display, const QList<QScreen *> &screens);
// A window card: owning application's name (else "Window"), headline (title, else
// the application's name, else "Untitled") and size ("1280×800", fractions dropped).
QString windowBarTitle(const ScreenWindow &window);
QString windowHeadline(const ScreenWindow &window);
QString windowMeta(const ScreenWindow &window);
// "1 window", otherwise "N windows" (also for none).
QString applicationMeta(int windowCount);
// "Capture this monitor", "Record this app": the verb, " this " and the noun.
QString hoverLabel(const QString &verb, const QString &noun);

} // namespace SourcePickerText
