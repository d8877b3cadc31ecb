#pragma once

#include <QList>
#include <QWidget>

class QVariantAnimation;

// The microphone's input level as a few bars of rising height, lit from the left: green,
// or red all together once the level is near the top.
class MicLevelMeter : public QWidget
{
    Q_OBJECT
public:
    enum class Bar { unlit, green, red };

    static constexpr int barWidth = 3;
    static constexpr int barGap = 2;
    static constexpr int shortestBar = 6;
    static constexpr int barStep = 4;
    static constexpr int animationMilliseconds = 80;
    static constexpr QSize frameSize{22, 18};

    explicit MicLevelMeter(int barCount = 4, QWidget *parent = nullptr);

    // A level of one sixth or more fills the meter: speech rarely goes higher.
    static double displayedLevel(double level);
    // The look of each bar for a displayed level (0 to 1).
    static QList<Bar> bars(double displayed, int barCount);

    int barCount() const { return m_barCount; }
    double level() const { return m_level; }
    // Moves to `level` (linear RMS) over a few frames.
    void setLevel(double level);
    // The bars as drawn now, part way through a move included.
    QList<Bar> currentBars() const { return bars(m_shown, m_barCount); }

    QSize sizeHint() const override { return frameSize; }
    QSize minimumSizeHint() const override { return frameSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_barCount;
    double m_level = 0;
    // The displayed level as drawn now.
    double m_shown = 0;
    QVariantAnimation *m_animation;
};
