#include "composer/ComposerPopover.h"

#include "ui/OV.h"

#include <algorithm>

#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int anchorGap = 2;

} // namespace

ComposerPopover::ComposerPopover(QWidget *anchor, int width)
    : QFrame(anchor, Qt::Popup), m_anchor(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The press that closes it is not handed on: on the trigger it would open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(width);
}

void ComposerPopover::showBelowAnchor()
{
    refit();
    const QPoint below =
        m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height() + anchorGap));
    QRect frame(QPoint(below.x() - width() / 2, below.y()), size());
    if (const QScreen *where = m_anchor->screen()) {
        const QRect available = where->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width())));
    }
    move(frame.topLeft());
    show();
}

void ComposerPopover::refit()
{
    if (layout())
        layout()->activate();
    resize(width(), sizeHint().height());
}

bool ComposerPopover::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QFrame::event(event);
}

void ComposerPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), OV::surface.resolved(this));
    painter.setPen(QPen(OV::lineSoft.resolved(this), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

CappedScrollArea::CappedScrollArea(QWidget *content, int maxHeight, QWidget *parent)
    : QScrollArea(parent), m_maxHeight(maxHeight)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
}

QSize CappedScrollArea::sizeHint() const
{
    const int content = widget() ? widget()->sizeHint().height() : 0;
    return QSize(QScrollArea::sizeHint().width(), std::min(content, m_maxHeight));
}

void CappedScrollArea::refit()
{
    if (widget() && widget()->layout())
        widget()->layout()->activate();
    setFixedHeight(sizeHint().height());
}

void retireWidget(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void retireRowsBeforeStretch(QVBoxLayout *rows)
{
    while (rows->count() > 1) {
        QLayoutItem *item = rows->takeAt(0);
        if (QWidget *widget = item->widget())
            retireWidget(widget);
        delete item;
    }
}
