#pragma once

#include "support/ToolRun.h"

#include <QString>
#include <QWidget>

// Whether the desktop lists `window` in its taskbar, read as a taskbar does: xprop shows
// its _NET_WM_STATE without _NET_WM_STATE_SKIP_TASKBAR.
inline bool listedInTheTaskbar(const QWidget &window)
{
    const ToolRun run =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_WM_STATE")});
    return run.exitCode == 0 && !run.output.contains("_NET_WM_STATE_SKIP_TASKBAR");
}
