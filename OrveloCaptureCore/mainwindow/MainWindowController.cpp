#include "mainwindow/MainWindowController.h"

#include "settings/SettingsStore.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowView.h"
#include "platform/UserDefaults.h"
#include "ui/EditingShortcutWindow.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "com.orvelo.capture.MainWindow")

MainWindowController::MainWindowController(QObject *parent) : QObject(parent)
{
    // Moves and resizes come in bursts; the frame is written once they settle.
    m_frameSave.setSingleShot(true);
    m_frameSave.setInterval(400);
    connect(&m_frameSave, &QTimer::timeout, this, &MainWindowController::saveFrame);
}

MainWindowController::~MainWindowController()
{
    if (m_window) {
        if (m_window->isVisible())
            saveFrame();
        delete m_window.data();
    }
}

MainWindowView *MainWindowController::view() const
{
    return m_view;
}

void MainWindowController::open(const MainWindowEnvironment &environment,
                                std::optional<MainSection> initialSection)
{
    if (m_window && m_window->isVisible()) {
        if (initialSection && m_view)
            m_view->setSelectedSection(*initialSection);
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    build(environment, initialSection);
}

void MainWindowController::build(const MainWindowEnvironment &environment,
                                 std::optional<MainSection> initialSection)
{
    if (m_window)
        m_window->deleteLater();
    m_defaults = &environment.settings->defaults();
    m_flushAnnotationEdits = environment.flushAnnotationEdits;

    auto *window = new EditingShortcutWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    // The taskbar and the window switcher show the title.
    window->setWindowTitle(QStringLiteral("Orvelo Desktop"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new MainWindowView(environment, initialSection, window);
    layout->addWidget(m_view);
    // The view keeps its minimum; the window's layout adds what sits above it (the menu
    // bar), so nothing of the view is cut at the window's smallest size.

    const QByteArray frame = m_defaults->object(frameDefaultsKey).toByteArray();
    if (frame.isEmpty() || !window->restoreGeometry(frame))
        window->resize(openingSize);
    if (window->width() < openingMinimumWidth) {
        window->resize(openingSize);
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            window->move(available.center() - QPoint(openingSize.width() / 2, openingSize.height() / 2));
        }
    }
    window->installEventFilter(this);

    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
    qCInfo(lcMainWindow) << "Main window opened on"
                         << MainSections::rawValue(m_view->selectedSection());
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                m_frameSave.start();
            break;
        case QEvent::Close:
            windowWillClose();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::windowWillClose()
{
    // Pending annotation edits are written while their views still exist.
    if (m_flushAnnotationEdits)
        m_flushAnnotationEdits();
    m_frameSave.stop();
    saveFrame();
    // The next open builds a new window with fresh state; this one goes once closed.
    m_window->deleteLater();
    m_view = nullptr;
    Q_EMIT windowClosed();
}

void MainWindowController::saveFrame()
{
    if (m_window && m_defaults)
        m_defaults->set(frameDefaultsKey, m_window->saveGeometry());
}
