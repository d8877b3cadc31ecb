#include "capture/PostCapturePanelView.h"

#include "capture/PostCapturePanelController.h"
#include "ui/HoverCursor.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

constexpr qreal panelRadius = 12;
constexpr int contentPadding = 10;
constexpr int thumbnailHeight = 130;
constexpr qreal thumbnailRadius = 6;

// Without a compositing manager the panel cannot be see-through, so the dark
// material is an opaque fill; the rounded corners come from the window's shape.
const QColor panelFill(30, 30, 34);

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// The capture, fitted into its area with its aspect ratio kept, on rounded corners
// with a faint outline. A click opens the annotation editor.
class Thumbnail final : public QAbstractButton
{
public:
    Thumbnail(const QImage &image, QWidget *parent) : QAbstractButton(parent), m_image(image)
    {
        setToolTip(QStringLiteral("Open in annotation editor"));
        setFixedHeight(thumbnailHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        clickableCursor(this);
    }

    QRectF imageRect() const
    {
        if (m_image.isNull())
            return {};
        QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
        QRectF area(QPointF(), size);
        area.moveCenter(QRectF(rect()).center());
        return area;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRectF area = imageRect();
        if (area.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPainterPath shape = SketchRect(thumbnailRadius).path(area);
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(area, scaledFor(area.size()));
        painter.restore();
        painter.strokePath(shape, QPen(white(0.15), 1));
    }

private:
    // The capture at the size it is shown, made once per size: scaling the full
    // screen smoothly on every repaint is felt at 4K.
    const QImage &scaledFor(QSizeF logical)
    {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (logical * ratio).toSize().expandedTo(QSize(1, 1));
        if (m_scaled.size() != pixels) {
            QImage source = m_image;
            // A nearest-pixel halving first keeps the smooth pass small for large
            // captures, without visible loss at thumbnail size.
            if (source.width() > 4 * pixels.width() && source.height() > 4 * pixels.height())
                source = source.scaled(pixels * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            m_scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(ratio);
        }
        return m_scaled;
    }

    QImage m_image;
    QImage m_scaled;
};

} // namespace

CaptureHUDButton::CaptureHUDButton(char16_t glyph, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph)
{
    setToolTip(label);
    setAccessibleName(label);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    clickableCursor(this);
}

void CaptureHUDButton::mousePressEvent(QMouseEvent *event)
{
    if (onPress && event->button() == Qt::LeftButton) {
        onPress(this);
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void CaptureHUDButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath tile = SketchRect(6).path(QRectF(rect()));
    painter.fillPath(tile, white(isDown() ? 0.16 : 0.08));
    RXIcon::paintGlyph(painter, QRectF(rect()), QString(QChar(m_glyph)), 14, white(0.85));
}

CaptureHUDView::CaptureHUDView(CaptureHUDController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setFixedSize(panelSize);
    setAttribute(Qt::WA_Hover);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    column->setSpacing(8);
    column->addStretch();

    m_thumbnail = new Thumbnail(controller.result().image, this);
    connect(m_thumbnail, &QAbstractButton::clicked, &controller, &CaptureHUDController::annotate);
    column->addWidget(m_thumbnail);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    row->addStretch();
    struct Entry
    {
        char16_t glyph;
        const char *label;
        void (CaptureHUDController::*action)();
        bool enabled;
    };
    const CaptureHUDActions &actions = controller.actions();
    const Entry entries[] = {
        {RX::pencil, "Annotate", &CaptureHUDController::annotate, bool(actions.annotate)},
        {RX::fileCopy, "Copy", &CaptureHUDController::copy, true},
        {RX::download2, "Save", &CaptureHUDController::save, bool(actions.save)},
        {RX::shareForward, "Share", nullptr, true},
        {RX::pushpin, "Pin", &CaptureHUDController::pin, bool(actions.pin)},
        {RX::closeFill, "Dismiss", &CaptureHUDController::dismiss, true},
    };
    for (const Entry &entry : entries) {
        auto *button = new CaptureHUDButton(entry.glyph, QString::fromUtf8(entry.label), this);
        button->setEnabled(entry.enabled);
        if (entry.action)
            connect(button, &QAbstractButton::clicked, &controller, entry.action);
        else
            button->onPress = [this](CaptureHUDButton *anchor) { openShareMenu(anchor); };
        m_buttons.append(button);
        row->addWidget(button);
    }
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
}

CaptureHUDButton *CaptureHUDView::button(const QString &label) const
{
    for (CaptureHUDButton *button : m_buttons) {
        if (button->toolTip() == label)
            return button;
    }
    return nullptr;
}

void CaptureHUDView::openShareMenu(CaptureHUDButton *anchor)
{
    // The file is written off the GUI thread; the menu opens once it is there.
    [](QPointer<CaptureHUDView> self, QPointer<CaptureHUDButton> button) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> prepared = self->m_controller.prepareShareFile();
        const std::optional<QString> path = co_await prepared;
        if (self && button && path)
            self->showShareMenu(button, *path);
    }(QPointer<CaptureHUDView>(this), QPointer<CaptureHUDButton>(anchor));
}

void CaptureHUDView::showShareMenu(CaptureHUDButton *anchor, const QString &path)
{
    delete m_shareMenu;
    m_shareMenu = new QMenu(this);
    m_shareMenu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CaptureHUDController> controller(&m_controller);
    for (const auto target : CaptureHUDController::availableShareTargets()) {
        m_shareMenu->addAction(CaptureHUDController::title(target), this, [controller, target, file = path] {
            if (controller)
                controller->share(target, file);
        });
    }
    // Below the button, like a menu dropping from it; the panel stays open.
    m_shareMenu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void CaptureHUDView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(SketchRect(panelRadius).path(QRectF(rect())), panelFill);
}

void CaptureHUDView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isWindow()) {
        const QPainterPath outline = SketchRect(panelRadius).path(QRectF(rect()));
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
}

void CaptureHUDView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_controller.setHovered(true);
}

void CaptureHUDView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_controller.setHovered(false);
}

void CaptureHUDView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
    QWidget::mousePressEvent(event);
}

void CaptureHUDView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - *m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void CaptureHUDView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
