#include "capture/PostCapturePanel.h"

#include "capture/PostCapturePanelView.h"
#include "foundation/Clock.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

CaptureHUDWindow::CaptureHUDWindow(Clock &clock, CaptureHUDActions actions, QObject *parent)
    : QObject(parent), m_clock(clock), m_actions(std::move(actions)),
      m_shareFolder(std::make_unique<QTemporaryDir>(
          QDir(QDir::tempPath()).filePath(QStringLiteral("orvelo-share-XXXXXX"))))
{
}

CaptureHUDWindow::~CaptureHUDWindow()
{
    close();
}

QWidget *CaptureHUDWindow::panel() const
{
    return m_view;
}

QPoint CaptureHUDWindow::panelOrigin(const QRect &availableGeometry)
{
    const QSize size = CaptureHUDView::panelSize;
    return {availableGeometry.x() + availableGeometry.width() - size.width() - screenMargin,
            availableGeometry.y() + availableGeometry.height() - size.height() - screenMargin};
}

QScreen *CaptureHUDWindow::screenAt(const QPoint &point)
{
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    return QGuiApplication::primaryScreen();
}

void CaptureHUDWindow::present(const CaptureResult &result)
{
    close();

    QPointer<CaptureHUDWindow> self(this);
    m_controller = std::make_unique<CaptureHUDController>(
        result, m_actions, m_clock, m_shareFolder.get(), [self] {
            // Called from the panel's own buttons: the panel disappears now, its widgets
            // and controller are deleted once those buttons have returned.
            if (self)
                self->close();
        });

    auto *view = new CaptureHUDView(*m_controller);
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("postCapturePanel"));
    view->setWindowTitle(QStringLiteral("Screenshot"));
    if (QScreen *screen = screenAt(QCursor::pos()))
        view->move(panelOrigin(screen->availableGeometry()));
    m_view = view;
    view->show();

    scheduleAutoDismiss();
    m_controller->onHoverChange = [self](bool hovered) {
        if (!self)
            return;
        if (hovered)
            self->cancelAutoDismiss();
        else
            self->scheduleAutoDismiss();
    };
}

void CaptureHUDWindow::close()
{
    cancelAutoDismiss();
    if (m_view) {
        QWidget *view = m_view;
        m_view.clear();
        view->hide();
        view->deleteLater();
    }
    // The controller is still referenced by the view until it is deleted.
    if (m_controller) {
        m_controller->onHoverChange = nullptr;
        m_controller.release()->deleteLater();
    }
}

void CaptureHUDWindow::cancelAutoDismiss()
{
    if (m_dismissStop) {
        m_dismissStop->request_stop();
        m_dismissStop.reset();
    }
}

void CaptureHUDWindow::scheduleAutoDismiss()
{
    cancelAutoDismiss();
    m_dismissStop = std::make_unique<std::stop_source>();
    autoDismissAfterDelay(m_dismissStop->get_token());
}

QCoro::Task<> CaptureHUDWindow::autoDismissAfterDelay(std::stop_token stop)
{
    QPointer<CaptureHUDWindow> self(this);
    const std::chrono::milliseconds delay = autoDismissDelay;
    const bool elapsed = co_await m_clock.sleep(delay, stop);
    if (!elapsed || stop.stop_requested() || !self)
        co_return;
    self->close();
}
