#include "app/TrayPopover.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

// The pop-up itself: tells its owner when it goes, however it was closed.
class PopoverWindow : public QWidget
{
public:
    explicit PopoverWindow(std::function<void()> closed)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_closed(std::move(closed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("trayPopover"));
        setWindowTitle(QStringLiteral("Orvelo Desktop"));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_closed)
            std::exchange(m_closed, {})();
        QWidget::closeEvent(event);
    }

private:
    std::function<void()> m_closed;
};

} // namespace

TrayPopover::TrayPopover(std::function<QWidget *(QWidget *parent)> makeContent, std::function<void()> opened,
                         QObject *parent)
    : QObject(parent), m_makeContent(std::move(makeContent)), m_opened(std::move(opened))
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TrayPopover::focusWindowChanged);
}

TrayPopover::~TrayPopover()
{
    delete m_window;
}

bool TrayPopover::isOpen() const
{
    return m_window && m_window->isVisible();
}

void TrayPopover::toggle(const QRect &anchor)
{
    if (isOpen()) {
        close();
        return;
    }
    // The press that closed the pop-up may reach the icon as well; it only closed it.
    if (m_closedAt.isValid() && m_closedAt.elapsed() < closingClickMs)
        return;
    open(anchor);
}

void TrayPopover::open(const QRect &anchor)
{
    if (isOpen())
        return;
    delete m_window;
    auto *window = new PopoverWindow([self = QPointer<TrayPopover>(this)] {
        if (!self)
            return;
        self->m_closedAt.start();
        Q_EMIT self->openedChanged(false);
    });
    window->setFixedSize(size);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (QWidget *content = m_makeContent ? m_makeContent(scroll) : nullptr) {
        scroll->setWidget(content);
        // The content changes after the opening (the timer's answer, an error line):
        // the pop-up follows it.
        content->installEventFilter(this);
        m_content = content;
    }
    layout->addWidget(scroll);
    m_window = window;

    m_anchor = anchor;
    m_cursor = QCursor::pos();
    fit();
    window->show();
    Q_EMIT openedChanged(true);
    if (m_opened)
        m_opened();
}

QSize TrayPopover::fittedSize(int contentHeight, const QRect &screen)
{
    // Never shorter than the nominal size; taller only as far as the screen allows, the
    // rest then scrolls.
    int height = std::max(size.height(), contentHeight);
    if (!screen.isEmpty())
        height = std::min(height, screen.height());
    return {size.width(), height};
}

void TrayPopover::fit()
{
    if (!m_window)
        return;
    QScreen *screen = m_anchor.isEmpty() ? QGuiApplication::screenAt(m_cursor)
                                         : QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    int contentHeight = 0;
    if (m_content)
        contentHeight = m_content->hasHeightForWidth() ? m_content->heightForWidth(size.width())
                                                       : m_content->sizeHint().height();
    const QSize fitted = fittedSize(contentHeight, available);
    m_window->setFixedSize(fitted);
    m_window->move(placement(m_anchor, m_cursor, available, fitted));
}

bool TrayPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &TrayPopover::fit, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TrayPopover::close()
{
    if (m_window)
        m_window->close();
}

void TrayPopover::focusWindowChanged(QWindow *window)
{
    // Only a window of ours that is not a pop-up (a combo box's list inside the
    // popover is one) takes the focus from it.
    if (!isOpen() || !window || window == m_window->windowHandle() || window->type() == Qt::Popup)
        return;
    close();
}

QPoint TrayPopover::placement(const QRect &anchor, const QPoint &cursor, const QRect &screen, QSize popupSize)
{
    const QRect at = anchor.isEmpty() ? QRect(cursor, QSize(1, 1)) : anchor;
    QPoint origin(at.center().x() - popupSize.width() / 2, 0);
    const bool below = screen.isEmpty() || at.center().y() < screen.center().y();
    origin.setY(below ? at.bottom() + 1 : at.top() - popupSize.height());
    if (!screen.isEmpty()) {
        origin.setX(std::clamp(origin.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - popupSize.width())));
        origin.setY(std::clamp(origin.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - popupSize.height())));
    }
    return origin;
}
