#pragma once

#include "capture/RegionSelectorGeometry.h"

#include <functional>
#include <optional>
#include <variant>

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QWidget>

// The content of one region selector panel: takes the drags and keys and draws the
// dimming, the selection with its handles and size label, and the snap outline.
// Coordinates are the panel's (origin at its top-left, y down); `origin` is where the
// panel sits on the desktop, used to turn a confirmed selection into global coordinates.
class RegionSelectorView : public QWidget
{
    Q_OBJECT
public:
    struct Creating
    {
    };
    struct Moving
    {
    };
    struct Resizing
    {
        RegionSelectorGeometry::Handle handle;
    };
    using DragMode = std::variant<Creating, Moving, Resizing>;

    explicit RegionSelectorView(QPoint origin, QWidget *parent = nullptr);

    // The confirmed rectangle, in global coordinates.
    std::function<void(const QRectF &)> onSelection;
    std::function<void()> onCancel;
    // A new rectangle was started on this panel.
    std::function<void()> onSelectionDidBegin;

    QRectF currentRect() const { return m_currentRect; }
    bool hasSelection() const { return RegionSelectorGeometry::hasSelection(m_currentRect); }
    std::optional<DragMode> dragMode() const { return m_dragMode; }
    std::optional<QRectF> highlightedFrame() const { return m_highlightedFrame; }
    // Frames of visible windows, in global coordinates, that a new selection snaps to.
    void setSnapFrames(const QList<QRect> &frames);

    // Back to no selection, as when another panel starts one.
    void reset();
    // Passes a confirmable selection to onSelection; does nothing otherwise.
    void commitSelection();
    // Moves the selection by whole points, stopped at the panel's edges.
    void nudge(QPointF delta);
    // Return, Enter, Esc and the arrow keys; false for any other key.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RegionSelectorGeometry::Snap snap(QPointF point) const;
    void paintSelection(QPainter &painter) const;
    void paintInstruction(QPainter &painter) const;

    QPoint m_origin;
    QRectF m_currentRect;
    std::optional<DragMode> m_dragMode;
    std::optional<QPointF> m_dragStartPoint;
    QRectF m_rectAtDragStart;
    QList<QRect> m_snapFrames;
    std::optional<QRectF> m_highlightedFrame;
};
