#pragma once

#include <functional>

#include <QPointer>
#include <QRect>
#include <QWidget>

class CameraCaptureController;

// The webcam in a round floating window over the recorded content, kept inside that
// content: dragged by its circle, resized by the grip at its bottom-right corner. Every
// move and resize reports the bubble's frame, so the recording stamps the webcam at the
// same place. Not click-through; it never takes the keyboard focus. Sizes are logical
// pixels, positions global logical coordinates with the origin at the top left.
class CameraBubbleWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int preferredSide = 160;
    static constexpr int minimumSide = 90;
    static constexpr int maximumSide = 480;
    static constexpr int startInset = 20; // from the content's right and bottom edges
    static constexpr int gripSide = 22;

    CameraBubbleWindow(CameraCaptureController *controller, const QRect &containingRect,
                       QWidget *parent = nullptr);

    // 160, but no more than the content's shorter side less 8 (nor 480) and never below 90.
    static int startingSide(const QSize &content);
    // startingSide(), its bottom-right corner 20 in from the content's. Not clamped here: a
    // bubble larger than its content is put at the content's edges when it shows.
    static QRect startingFrame(const QRect &content);
    // The origin that keeps a bubble of `size` inside `content`. Where the bubble is wider
    // or taller than the content it lines up with the content's left or bottom edge.
    static QPoint clampedOrigin(QPoint origin, QSize size, const QRect &content);
    // The side a grip drag by `drag` gives: half of right-plus-down is added, within 90
    // and the content's shorter side (at most 480); the 90 wins over tiny content.
    static int resizedSide(int startSide, QPoint drag, const QSize &content);

    QRect containingRect() const { return m_content; }
    // The grip's square, in this window's coordinates.
    QRect gripRect() const;
    bool isGripHovered() const { return m_gripHovered; }

    // Called with exactly the clamped frame after every move and resize.
    std::function<void(const QRect &frame)> onMove;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Drag { None, Moving, Resizing };

    // Puts the bubble at `requested`, its origin clamped into the content, and reports
    // the frame when it changed.
    void place(const QRect &requested);
    void holdFrame(QEvent *event);
    void setGripHovered(bool hovered);
    void updateShape();
    void paintGrip(QPainter &painter) const;

    QPointer<CameraCaptureController> m_controller;
    const QRect m_content;
    const bool m_translucent;
    Drag m_drag = Drag::None;
    QPoint m_pressGlobal;
    QPoint m_startOrigin;
    int m_startSide = 0;
    bool m_gripHovered = false;
    QRect m_frame; // where the bubble's own handling put it
    QRect m_reported;
};
