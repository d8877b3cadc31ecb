#include "capture/PinnedCapturePanel.h"

#include "ui/HoverCursor.h"
#include "ui/OrveloType.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

constexpr int sliderSteps = 1000;

int sliderValue(qreal opacity)
{
    return int(std::lround((opacity - FloatingPanelWindow::minimumOpacity) /
                           (1.0 - FloatingPanelWindow::minimumOpacity) * sliderSteps));
}

qreal opacityForSlider(int value)
{
    return FloatingPanelWindow::minimumOpacity +
           (1.0 - FloatingPanelWindow::minimumOpacity) * value / sliderSteps;
}

// A glyph in the caption size and the secondary text colour.
class BarGlyph final : public QWidget
{
public:
    BarGlyph(RX glyph, QWidget *parent) : QWidget(parent), m_glyph(glyph)
    {
        setFixedSize(RXIcon::glyphSize(m_glyph.rawValue(), 11).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        RXIcon::paintGlyph(painter, QRectF(rect()), m_glyph.rawValue(), 11,
                           palette().color(QPalette::PlaceholderText));
    }

private:
    RX m_glyph;
};

class UnpinButton final : public QAbstractButton
{
public:
    explicit UnpinButton(QWidget *parent) : QAbstractButton(parent)
    {
        setToolTip(QStringLiteral("Unpin"));
        setAccessibleName(QStringLiteral("Unpin"));
        setFixedSize(RXIcon::glyphSize(RX(RX::closeCircleFill).rawValue(), 14).toSize());
        clickableCursor(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        RXIcon::paintGlyph(painter, QRectF(rect()), RX(RX::closeCircleFill).rawValue(), 14,
                           palette().color(QPalette::PlaceholderText));
    }
};

} // namespace

// The image alone fades: the bar and the panel stay opaque.
class FloatingPanelWindow::ImageView final : public QWidget
{
public:
    ImageView(QImage image, FloatingPanelWindow &panel) : QWidget(&panel), m_image(std::move(image)), m_panel(panel)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(40, 30);
    }

    QRectF imageRect() const
    {
        if (m_image.isNull())
            return {};
        QRectF area(QPointF(), QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio));
        area.moveCenter(QRectF(rect()).center());
        return area;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(m_panel.imageOpacity());
        painter.drawImage(imageRect(), m_image);
    }

private:
    QImage m_image;
    FloatingPanelWindow &m_panel;
};

FloatingPanelWindow::FloatingPanelWindow(const CaptureResult &result, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_captureId(result.id)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A closed pin is never shown again: it goes, and its picture with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("pinnedCapturePanel"));
    setWindowTitle(result.source.description());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_image = new ImageView(result.image, *this);
    column->addWidget(m_image, 1);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("pinnedCaptureBar"));
    m_bar->setFixedHeight(barHeight);
    m_bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    row->addWidget(new BarGlyph(RX::sun, m_bar));
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setRange(0, sliderSteps);
    m_slider->setValue(sliderSteps);
    m_slider->setAccessibleName(QStringLiteral("Opacity"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { setImageOpacity(opacityForSlider(value)); });
    row->addWidget(m_slider, 1);
    row->addWidget(new BarGlyph(RX::sunFill, m_bar));
    m_unpin = new UnpinButton(m_bar);
    connect(m_unpin, &QAbstractButton::clicked, this, &QWidget::close);
    row->addWidget(m_unpin);
    column->addWidget(m_bar);

    resize(contentSize(result.image.size()));
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

FloatingPanelWindow::~FloatingPanelWindow() = default;

QSize FloatingPanelWindow::contentSize(const QSize &imageSize)
{
    if (imageSize.isEmpty())
        return {400, 300 + barHeight};
    const double scale = std::min(300.0 / imageSize.height(), 400.0 / imageSize.width());
    return {int(std::lround(imageSize.width() * scale)),
            int(std::lround(imageSize.height() * scale)) + barHeight};
}

void FloatingPanelWindow::setImageOpacity(qreal opacity)
{
    opacity = std::clamp(opacity, minimumOpacity, 1.0);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(sliderValue(opacity));
    m_image->update();
}

QRectF FloatingPanelWindow::imageRect() const
{
    return m_image->imageRect().translated(m_image->pos());
}
