#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Desktop tools run to their end while this process goes on serving its windows and
// its input events, as the desktop does while a user types and clicks: what the tools
// cause arrives in the order the desktop sends it. A failure is added to the running
// test.

// The tool's standard output, or nothing when it failed.
std::optional<QByteArray> runServingEvents(const QString &program, const QStringList &arguments);

bool xdotool(const QStringList &arguments);

// Moves the pointer to `global` and waits until the server has moved it (xdotool's own
// wait would never end when the pointer is there already).
void movePointer(QPoint global);

// The whole screen as the X server has it, as another program reads it.
QImage grabRoot();

// Waits until Qt's screens, left to right, have exactly `frames` (after an xrandr
// monitor change); false after five seconds.
bool qtSeesScreens(const QList<QRect> &frames);
