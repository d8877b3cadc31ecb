#include "capture/SourcePickerOverlayController.h"

#include "capture/SourcePickerOverlayView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

SourcePickerOverlayController::SourcePickerOverlayController(QObject *parent) : QObject(parent) {}

SourcePickerOverlayController::~SourcePickerOverlayController()
{
    if (m_window) {
        SourcePickerOverlayView *window = m_window;
        m_window = nullptr;
        window->hideOverlay();
        const std::function<void()> closed = window->overlay().onClosed;
        delete window;
        if (closed)
            closed();
    }
}

qreal SourcePickerOverlayController::stripWidth()
{
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return 0.9 * primary->geometry().width();
    return 1260;
}

void SourcePickerOverlayController::present(SourcePickerOverlay overlay)
{
    close();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *target = nullptr;
    for (QScreen *screen : screens) {
        if (screen->geometry().contains(QCursor::pos(screen))) {
            target = screen;
            break;
        }
    }
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target && !screens.isEmpty())
        target = screens.first();
    if (!target) {
        // Nothing to show the picker on: the caller hears a cancel at once.
        if (overlay.onCancel)
            overlay.onCancel();
        return;
    }
    m_window = new SourcePickerOverlayView(std::move(overlay), target->geometry(), stripWidth());
    m_window->showOverlay(true);
    Q_EMIT presented();
}

void SourcePickerOverlayController::close()
{
    if (!m_window)
        return;
    SourcePickerOverlayView *window = m_window;
    m_window = nullptr;
    window->hideOverlay();
    // Callbacks of this window may still be on the stack.
    window->deleteLater();
    if (const std::function<void()> closed = window->overlay().onClosed)
        closed();
}
