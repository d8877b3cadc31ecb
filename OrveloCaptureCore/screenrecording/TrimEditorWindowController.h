#pragma once

#include "screenrecording/TrimEditorWindow.h"

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class Clock;

// Opens trim editors. Every open() makes a new window (760 × 560, at least 600 × 460,
// centred, in front and active); the controller keeps the newest, and one opened before
// stays on screen on its own. A window goes away when it is closed.
class TrimEditorWindowController : public QObject
{
    Q_OBJECT
public:
    explicit TrimEditorWindowController(Clock &clock, QObject *parent = nullptr);

    // `recording` is an MP4 file; `onExport` gets the written file's path after a
    // successful save (the recording's own path) or export (the chosen one).
    void open(const QString &recording, std::function<void(const QString &)> onExport);

    // The newest editor window while it is open.
    TrimEditorWindow *window() const { return m_window; }

private:
    Clock &m_clock;
    QPointer<TrimEditorWindow> m_window;
};
