#pragma once

#include <optional>

#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>

// Where a flow puts items of the given sizes: left to right in rows that wrap before an
// item that would pass the width (the spacing after the previous item counts). Items keep
// their sizes, share the top edge of their row and are never justified; an item wider
// than the whole width sits alone at the start of its row and overruns it.
struct FlowArrangement
{
    // Top-left corner of each item, from the flow's own top-left corner.
    QList<QPoint> origins;
    // The width offered: infinite when it was left open (everything on one row).
    qreal width = 0;
    int height = 0;
};

FlowArrangement arrangeFlow(const QList<QSize> &sizes, std::optional<int> width, int spacing);

// A layout of items in wrapping rows (see arrangeFlow), as tall as its width needs. Its
// natural size is everything on one row; it may be given any narrower width.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    FlowArrangement arrange(std::optional<int> width) const;

    QList<QLayoutItem *> m_items;
};
