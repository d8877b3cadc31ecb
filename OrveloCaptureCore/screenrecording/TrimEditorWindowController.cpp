#include "screenrecording/TrimEditorWindowController.h"

#include "screenrecording/TrimEditorWindow.h"

#include <QGuiApplication>
#include <QScreen>

TrimEditorWindowController::TrimEditorWindowController(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

void TrimEditorWindowController::open(const QString &recording,
                                      std::function<void(const QString &)> onExport)
{
    auto *window = new TrimEditorWindow(recording, std::move(onExport), m_clock);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    m_window = window;
}
