#include "settingswindow/SettingsWindowController.h"

#include "settingswindow/SettingsView.h"
#include "ui/EditingShortcutWindow.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

SettingsWindowController::SettingsWindowController(SettingsServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

SettingsWindowController::~SettingsWindowController()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

SettingsView *SettingsWindowController::view() const
{
    return m_window ? m_window->findChild<SettingsView *>() : nullptr;
}

void SettingsWindowController::open()
{
    if (m_window && m_window->isVisible()) {
        // A minimised window counts as open: it comes back as it was.
        if (m_window->isMinimized())
            m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->deleteLater();
    }

    auto *window = new EditingShortcutWindow(nullptr, Qt::Window | Qt::WindowTitleHint |
                                                          Qt::WindowCloseButtonHint |
                                                          Qt::WindowMinimizeButtonHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(windowTitle);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsView(m_services, SettingsTab::general, window));
    // The view is never narrower than 680 by 520, so the window opens at that size.
    window->setFixedSize(windowSize);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->installEventFilter(this);
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

bool SettingsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowClosed();
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::windowClosed()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
}
