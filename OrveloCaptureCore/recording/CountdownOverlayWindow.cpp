#include "recording/CountdownOverlayWindow.h"

#include "ui/OrveloType.h"

#include <QPainter>
#include <QScreen>

namespace {

// Black at 40 % where the desktop shows through; without a compositing manager, the
// grey that black at 40 % makes of a mid-grey desktop.
const QColor translucentDisc(0, 0, 0, 102);
const QColor solidDisc(46, 46, 46);

QRect centredDisc(QSize windowSize)
{
    const int d = CountdownOverlayWindow::discDiameter;
    return QRect((windowSize.width() - d) / 2, (windowSize.height() - d) / 2, d, d);
}

} // namespace

CountdownOverlayWindow::CountdownOverlayWindow(QWidget *parent)
    : ClickThroughWindow(parent)
{
    setObjectName(QStringLiteral("countdownOverlay"));
    // The whole frame, not the available area: panels and docks are covered too.
    if (QScreen *screen = mainScreen())
        setGeometry(screen->geometry());
}

void CountdownOverlayWindow::orderFront()
{
    show();
    raise();
}

void CountdownOverlayWindow::orderOut()
{
    hide();
}

void CountdownOverlayWindow::setCount(std::optional<int> count)
{
    if (count == m_count)
        return;
    m_count = count;
    setDrawnRegion(count ? QRegion(discRect(), QRegion::Ellipse) : QRegion());
    update(discRect());
}

QRect CountdownOverlayWindow::discRect() const
{
    return centredDisc(size());
}

void CountdownOverlayWindow::paintCount(QPainter &painter, QSize windowSize,
                                        std::optional<int> count, bool translucent)
{
    if (!count)
        return;
    const QRect disc = centredDisc(windowSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (translucent) {
        painter.setBrush(translucentDisc);
        painter.drawEllipse(disc);
    } else {
        // The shape mask cuts the disc out of this; anti-aliased edges would show the
        // desktop's black where the mask keeps a pixel the ellipse only half covers.
        painter.fillRect(disc, solidDisc);
    }
    QFont font = OrveloType::system(200);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, QString::number(*count));
    painter.restore();
}

void CountdownOverlayWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCount(painter, size(), m_count, isTranslucent());
}
