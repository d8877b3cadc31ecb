#pragma once

#include "platform/ScreenCapture.h"

#include <QList>
#include <QSet>
#include <QString>

// Application identifiers whose windows are never offered for capture: the system
// interface of the desktop (panels, docks, desktop icons, notification daemons),
// matched exactly and case-sensitively.
const QSet<QString> &systemUIBundleIDs();

// The windows a user would call application windows, in a stable, readable order.
// Keeps a window that has an owning application, lies on layer 0, is on screen, is
// at least 50 × 50, is no dock, desktop or notification window and whose application
// is not part of the system interface. Orders by application name ignoring case,
// then by the exact name, then by title ignoring case (an untitled window first);
// windows equal in all three keep their input order.
QList<ScreenWindow> userAppWindows(const QList<ScreenWindow> &windows);
