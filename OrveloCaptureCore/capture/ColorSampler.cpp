#include "capture/ColorSampler.h"

#include "capture/OverlayWindow.h"

#include <cmath>

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

// One screen of the sampler: the still image, and a magnifier of the pixels around
// the pointer with the colour text under it.
class ColorSamplerWindow : public OverlayWindow
{
public:
    explicit ColorSamplerWindow(const QRect &frame) : OverlayWindow(frame, Backdrop::Frozen)
    {
        setObjectName(QStringLiteral("colorSamplerWindow"));
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
    }

    std::function<void(std::optional<QColor>)> onDone;

    // The colour of the still image at a point of this window.
    std::optional<QColor> colorAt(QPoint point) const
    {
        const QImage &image = frozenScreen();
        const QPoint pixel = (QPointF(point) * image.devicePixelRatio()).toPoint();
        if (image.isNull() || !image.rect().contains(pixel))
            return std::nullopt;
        return image.pixelColor(pixel);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_pointer = event->position().toPoint();
        update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!onDone)
            return;
        if (event->button() == Qt::RightButton)
            onDone(std::nullopt);
        else if (event->button() == Qt::LeftButton)
            onDone(colorAt(event->position().toPoint()));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && onDone)
            onDone(std::nullopt);
        else
            OverlayWindow::keyPressEvent(event);
    }
    void leaveEvent(QEvent *) override
    {
        m_pointer.reset();
        update();
    }
    void paintEvent(QPaintEvent *event) override
    {
        OverlayWindow::paintEvent(event);
        if (!m_pointer)
            return;
        const std::optional<QColor> color = colorAt(*m_pointer);
        if (!color)
            return;
        // 11 × 11 pixels at 10×, beside the pointer, kept on the screen.
        constexpr int cells = 11;
        constexpr int zoom = 10;
        constexpr int side = cells * zoom;
        QRect loupe(*m_pointer + QPoint(20, 20), QSize(side, side));
        if (loupe.right() > width())
            loupe.moveRight(m_pointer->x() - 20);
        if (loupe.bottom() + 26 > height())
            loupe.moveBottom(m_pointer->y() - 46);
        QPainter painter(this);
        const qreal ratio = frozenScreen().devicePixelRatio();
        const QPoint centre = (QPointF(*m_pointer) * ratio).toPoint();
        const QRect source(centre - QPoint(cells / 2, cells / 2), QSize(cells, cells));
        painter.fillRect(loupe, Qt::black);
        painter.drawImage(loupe, frozenScreen(), source);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(
            QRect(loupe.topLeft() + QPoint(cells / 2 * zoom, cells / 2 * zoom), QSize(zoom, zoom)));
        painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
        painter.drawRect(loupe.adjusted(0, 0, -1, -1));
        const QRect label(loupe.left(), loupe.bottom() + 4, side, 22);
        painter.fillRect(label, QColor(0, 0, 0, 190));
        painter.setPen(Qt::white);
        painter.drawText(label, Qt::AlignCenter, ColorSampler::colorText(*color));
    }

private:
    std::optional<QPoint> m_pointer;
};

ColorSampler::ColorSampler(QObject *parent) : QObject(parent)
{
    for (QScreen *screen : QGuiApplication::screens())
        m_screenFrames.append(screen->geometry());
}

ColorSampler::~ColorSampler()
{
    for (ColorSamplerWindow *window : std::as_const(m_windows)) {
        window->hideOverlay();
        delete window;
    }
}

QList<QWidget *> ColorSampler::windows() const
{
    QList<QWidget *> widgets;
    for (ColorSamplerWindow *window : m_windows)
        widgets.append(window);
    return widgets;
}

std::optional<QString> ColorSampler::toHex(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    QColor rgb = color.toRgb();
    if (color.spec() == QColor::ExtendedRgb) {
        const auto inRange = [](float v) { return v >= 0.0f && v <= 1.0f; };
        if (!inRange(color.redF()) || !inRange(color.greenF()) || !inRange(color.blueF()))
            return std::nullopt;
    }
    // From the 16-bit components, so that a colour read from an 8-bit pixel gives its
    // own digits exactly: v × 257 × 255 ÷ 65535 is v.
    const QRgba64 wide = rgb.rgba64();
    const auto channel = [](quint16 v) { return int((quint32(v) * 255u) / 65535u); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(wide.red()), 2, 16, QLatin1Char('0'))
        .arg(channel(wide.green()), 2, 16, QLatin1Char('0'))
        .arg(channel(wide.blue()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString ColorSampler::colorText(const QColor &color)
{
    if (const std::optional<QString> hex = toHex(color))
        return *hex;
    QString description;
    QDebug(&description).nospace() << color;
    return description;
}

void ColorSampler::start(std::function<void(std::optional<QColor>)> done)
{
    finish(std::nullopt); // a sampler already showing ends without a colour
    m_done = std::move(done);
    if (m_screenFrames.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    // Every still image is taken before any window covers the screens.
    for (const QRect &frame : std::as_const(m_screenFrames))
        m_windows.append(new ColorSamplerWindow(frame));
    QPointer<ColorSampler> self(this);
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        m_windows.at(i)->onDone = [self](std::optional<QColor> color) {
            if (self)
                self->finish(color);
        };
        m_windows.at(i)->showOverlay(i == m_windows.size() - 1);
    }
}

void ColorSampler::finish(std::optional<QColor> color)
{
    for (ColorSamplerWindow *window : std::as_const(m_windows)) {
        window->hideOverlay();
        window->deleteLater();
    }
    m_windows.clear();
    if (auto done = std::exchange(m_done, nullptr))
        done(color);
}
