#include "screenrecording/MicLevelMeter.h"

#include "recording/RecordingBarKit.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr double fullScale = 6;
// A bar lights a little before the level reaches its share, so quiet speech shows.
constexpr double lightEarly = 0.12;
constexpr double redAbove = 0.85;
constexpr qreal barRadius = 1;

} // namespace

MicLevelMeter::MicLevelMeter(int barCount, QWidget *parent)
    : QWidget(parent), m_barCount(std::max(barCount, 0)), m_animation(new QVariantAnimation(this))
{
    setFixedSize(frameSize);
    setToolTip(QStringLiteral("Microphone input level"));
    setAccessibleName(toolTip());
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
}

double MicLevelMeter::displayedLevel(double level)
{
    // NaN from a broken buffer reads as silence rather than a full meter.
    if (!(level > 0))
        return 0;
    return std::min(level * fullScale, 1.0);
}

QList<MicLevelMeter::Bar> MicLevelMeter::bars(double displayed, int barCount)
{
    QList<Bar> result;
    if (barCount <= 0)
        return result;
    const Bar lit = displayed > redAbove ? Bar::red : Bar::green;
    for (int i = 0; i < barCount; ++i)
        result.append(displayed >= double(i + 1) / barCount - lightEarly ? lit : Bar::unlit);
    return result;
}

void MicLevelMeter::setLevel(double level)
{
    if (level == m_level)
        return;
    m_level = level;
    m_animation->stop();
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(displayedLevel(level));
    m_animation->start();
}

void MicLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<Bar> looks = currentBars();
    const int width = m_barCount * barWidth + std::max(m_barCount - 1, 0) * barGap;
    // Side by side, standing on the bottom edge, the group centred across.
    qreal x = (this->width() - width) / 2.0;
    for (int i = 0; i < looks.size(); ++i) {
        const int height = shortestBar + barStep * i;
        QColor colour;
        switch (looks[i]) {
        case Bar::green:
            colour = QColor(48, 209, 88);
            break;
        case Bar::red:
            colour = RecordingBarColor::red;
            break;
        case Bar::unlit:
            colour = QColor(255, 255, 255, int(std::lround(0.18 * 255)));
            break;
        }
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(x, this->height() - height, barWidth, height), barRadius, barRadius);
        x += barWidth + barGap;
    }
}
