#include "history/CaptureHistoryWindowController.h"

#include "history/CaptureHistoryView.h"
#include "ui/EditingShortcutWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

CaptureHistoryWindowController::CaptureHistoryWindowController(CaptureGalleryActions actions, QObject *parent)
    : QObject(parent), m_actions(std::move(actions))
{
}

CaptureHistoryWindowController::~CaptureHistoryWindowController()
{
    delete m_window.data();
}

void CaptureHistoryWindowController::open(CaptureHistory &history)
{
    if (!m_window) {
        auto *window = new EditingShortcutWindow(nullptr, Qt::Window);
        window->setWindowTitle(windowTitle);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setMinimumSize(minimumSize);
        window->resize(initialSize);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new CaptureHistoryView(history, m_actions, window);
        layout->addWidget(m_view);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), initialSize);
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        m_window = window;
    }
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
