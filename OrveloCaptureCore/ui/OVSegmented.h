#pragma once

#include <utility>

#include <QList>
#include <QVariant>
#include <QWidget>

// A segmented picker over (value, label) options. Clicking a segment makes its value the
// selection; every segment whose value equals the selection is highlighted, so a
// selection that matches no option highlights none.
class OVSegmented : public QWidget
{
    Q_OBJECT
public:
    using Option = std::pair<QVariant, QString>;

    explicit OVSegmented(QList<Option> options = {}, QVariant selection = {},
                         QWidget *parent = nullptr);

    const QList<Option> &options() const { return m_options; }
    void setOptions(QList<Option> options);

    QVariant selection() const { return m_selection; }
    // Shows `value` as the selection without emitting selectionChanged.
    void setSelection(const QVariant &value);

    bool isSegmentSelected(int index) const;
    QRectF segmentRect(int index) const;
    // The dividers between segments, one fewer than the segments.
    QList<QRectF> dividerRects() const;

    static constexpr qreal dividerWidth = 1.5;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user picked a segment.
    void selectionChanged(const QVariant &value);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int segmentAt(const QPointF &point) const;

    QList<Option> m_options;
    QVariant m_selection;
    int m_pressed = -1;
};
