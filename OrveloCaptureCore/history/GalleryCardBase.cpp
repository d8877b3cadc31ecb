#include "history/GalleryCardBase.h"

#include "history/ThumbnailTile.h"
#include "ui/Appearance.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

using namespace GalleryCardParts;

GalleryCardBase::GalleryCardBase(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GalleryCardBase::setSizingParts(ThumbnailTile *tile, TextLine *title, TextLine *time)
{
    m_sizingTile = tile;
    m_sizingTitle = title;
    m_sizingTime = time;
}

int GalleryCardBase::thumbnailHeight() const
{
    return m_sizingTile ? m_sizingTile->heightForWidth(width()) : 0;
}

int GalleryCardBase::heightForWidth(int width) const
{
    if (!m_sizingTile)
        return 0;
    return m_sizingTile->heightForWidth(width) + captionHeight(m_sizingTitle, m_sizingTime);
}

QSize GalleryCardBase::sizeHint() const
{
    return {220, heightForWidth(220)};
}

QSize GalleryCardBase::minimumSizeHint() const
{
    return {160, heightForWidth(160)};
}

bool GalleryCardBase::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void GalleryCardBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCardBackground(painter, this, thumbnailHeight());
}

void GalleryCardBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void GalleryCardBase::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void GalleryCardBase::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

void GalleryCardBase::mousePressEvent(QMouseEvent *event)
{
    m_clicks.press(event);
}

void GalleryCardBase::mouseMoveEvent(QMouseEvent *event)
{
    m_clicks.move(event);
}

void GalleryCardBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_clicks.release(event, size()))
        clicked();
}

void GalleryCardBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_clicks.doubleClick(event);
}

void GalleryCardBase::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
