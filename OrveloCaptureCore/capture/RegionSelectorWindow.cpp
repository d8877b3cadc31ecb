#include "capture/RegionSelectorWindow.h"

#include "capture/RegionSelectorView.h"

#include <QKeyEvent>
#include <QPointer>

RegionSelectorWindow::RegionSelectorWindow(const QRect &screenFrame, QImage stillImage, QWidget *parent)
    : OverlayWindow(screenFrame, std::move(stillImage), Backdrop::Automatic, parent),
      m_view(new RegionSelectorView(screenFrame.topLeft(), this))
{
    setObjectName(QStringLiteral("regionSelectorWindow"));
    m_view->setGeometry(rect());
    QPointer<RegionSelectorWindow> self(this);
    m_view->onSelection = [self](const QRectF &selection) {
        if (!self)
            return;
        self->tearDown();
        if (self->onSelection)
            self->onSelection(selection);
    };
    m_view->onCancel = [self] {
        if (!self)
            return;
        self->tearDown();
        if (self->onCancel)
            self->onCancel();
    };
    m_view->onSelectionDidBegin = [self] {
        if (self && self->onSelectionDidBegin)
            self->onSelectionDidBegin();
    };
}

void RegionSelectorWindow::tearDown()
{
    if (m_isTornDown)
        return;
    m_isTornDown = true;
    hideOverlay();
}

void RegionSelectorWindow::keyPressEvent(QKeyEvent *event)
{
    if (keyMonitor && keyMonitor(event->key(), event->modifiers()))
        return;
    if (!m_view->handleKey(event->key(), event->modifiers()))
        OverlayWindow::keyPressEvent(event);
}

void RegionSelectorWindow::resizeEvent(QResizeEvent *event)
{
    m_view->setGeometry(rect());
    OverlayWindow::resizeEvent(event);
}
