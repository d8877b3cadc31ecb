#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QList>
#include <QWidget>

// Where the strip's parts lie for a strip `width` wide, and what a pointer at x means.
// Times are seconds; positions are pixels from the strip's left edge.
struct TrimStripGeometry
{
    double width = 0;
    double duration = 0;
    double handleWidth = 14;

    // The duration the positions are measured against: never below a millisecond, so
    // an empty recording divides by no zero.
    double span() const;
    double xFor(double seconds) const;
    // The playhead's x: `currentTime` held to [0, duration].
    double headX(double currentTime) const;
    // Left edge of the 2-pixel playhead, kept on the strip.
    double playheadLeft(double currentTime) const;
    // Left edge of a handle centred on `x`, kept on the strip.
    double handleLeft(double x) const;
    // The time a click or drag of the strip at x scrubs to; it may lie outside
    // [0, duration], which the editor clamps.
    double scrubTime(double x) const;
    // The time a handle dragged to x stands for.
    double handleTime(double x) const;
    // x range of thumbnail `index` of `count`: equal cells across the strip.
    std::pair<double, double> thumbnailCell(int index, int count) const;

    // The range's new ends when a handle is dragged to x: within [0, duration] and
    // never closer than `minGap` to the other end.
    static double draggedStart(double time, double trimEnd, double minGap);
    static double draggedEnd(double time, double duration, double trimStart, double minGap);
};

// The strip under the trim editor's video: thumbnails across the recording, a veil over
// what lies outside the range, an orange frame around it, a white playhead and the two
// handles. Clicking or dragging the strip scrubs (onSeek); dragging a handle moves that
// end of the range, writing it before calling onTrimStart or onTrimEnd. The editor
// sets everything else.
class TrimStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int stripHeight = 60;
    static constexpr double defaultHandleWidth = 14;
    static constexpr double defaultMinGap = 0.1;

    explicit TrimStrip(QWidget *parent = nullptr);

    void setDuration(double seconds);
    void setRange(double trimStart, double trimEnd);
    void setCurrentTime(double seconds);
    void setThumbnails(const QList<QImage> &thumbnails);
    void setHandleWidth(double width);
    void setMinGap(double seconds);

    double duration() const { return m_duration; }
    double trimStart() const { return m_trimStart; }
    double trimEnd() const { return m_trimEnd; }
    double currentTime() const { return m_currentTime; }
    const QList<QImage> &thumbnails() const { return m_thumbnails; }
    TrimStripGeometry geometryNow() const;
    // Where the handles are drawn.
    QRectF startHandleRect() const;
    QRectF endHandleRect() const;

    std::function<void(double)> onSeek;
    std::function<void()> onTrimStart;
    std::function<void()> onTrimEnd;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Drag { Scrub, StartHandle, EndHandle };

    void dragTo(double x);
    void paintHandle(QPainter &painter, const QRectF &rect) const;

    double m_duration = 1.0;
    double m_trimStart = 0;
    double m_trimEnd = 1.0;
    double m_currentTime = 0;
    double m_handleWidth = defaultHandleWidth;
    double m_minGap = defaultMinGap;
    QList<QImage> m_thumbnails;
    std::optional<Drag> m_drag;
};
