#include "capture/SourcePickerOverlay.h"

#include "foundation/CountedNoun.h"

#include <algorithm>

#include <QScreen>

namespace SourcePickerText {

QString resolution(const ScreenDisplay &display)
{
    return QString::number(display.width()) + QStringLiteral(" \u00D7 ") +
           QString::number(display.height());
}

double aspectRatio(const ScreenDisplay &display)
{
    return double(display.height()) / double(std::max(display.width(), 1));
}

QString displayName(const ScreenDisplay &display, const QList<QScreen *> &screens)
{
    for (QScreen *screen : screens) {
        if (!screen)
            continue;
        const bool same = (!display.name.isEmpty() && screen->name() == display.name) ||
                          screen->geometry() == display.frame;
        if (!same)
            continue;
        const QString model = screen->model().trimmed();
        if (!model.isEmpty()) {
            const QString maker = screen->manufacturer().trimmed();
            return maker.isEmpty() || model.startsWith(maker) ? model : maker + u' ' + model;
        }
        if (!screen->name().isEmpty())
            return screen->name();
    }
    return QStringLiteral("Display");
}

QString windowBarTitle(const ScreenWindow &window)
{
    return window.owningApplication ? window.owningApplication->applicationName
                                    : QStringLiteral("Window");
}

QString windowHeadline(const ScreenWindow &window)
{
    if (window.title && !window.title->isEmpty())
        return *window.title;
    if (window.owningApplication)
        return window.owningApplication->applicationName;
    return QStringLiteral("Untitled");
}

QString windowMeta(const ScreenWindow &window)
{
    return QString::number(window.frame.width()) + QChar(0x00D7) +
           QString::number(window.frame.height());
}

QString applicationMeta(int windowCount)
{
    return countedNoun(windowCount, u"window");
}

QString hoverLabel(const QString &verb, const QString &noun)
{
    return verb + QStringLiteral(" this ") + noun;
}

} // namespace SourcePickerText
