#pragma once

#include "mainwindow/SearchResultItem.h"

#include <optional>

#include <QList>
#include <QWidget>

// The list of search hits under the app bar's search field: one row per hit with the
// kind's icon, the title and the subtitle, the highlighted row tinted, and hairline
// dividers between rows. A child of the window's view, drawn over its content; a click
// anywhere on it stays with it.
class SearchDropdown : public QWidget
{
    Q_OBJECT
public:
    static constexpr int dropdownWidth = 360;
    static constexpr int minimumLeft = 8;
    static constexpr int gapBelowField = 6;

    explicit SearchDropdown(QWidget *parent);

    void setItems(QList<SearchResultItem> items, std::optional<int> highlight);
    const QList<SearchResultItem> &items() const { return m_items; }
    std::optional<int> highlight() const { return m_highlight; }
    std::optional<int> hoveredRow() const { return m_hovered; }
    // A row's rectangle in the dropdown's coordinates.
    QRect rowRect(int row) const;
    int rowHeight() const;

    // The dropdown's place for a field with these bounds, in the same coordinates:
    // right-aligned with the field, never closer than 8 to the left edge, 6 below it.
    static QRect placeFor(const QRect &fieldBounds, int height);

    QSize sizeHint() const override;

Q_SIGNALS:
    void rowClicked(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    int rowAt(const QPoint &point) const;
    void setHovered(std::optional<int> row);

    QList<SearchResultItem> m_items;
    std::optional<int> m_highlight;
    std::optional<int> m_hovered;
    std::optional<int> m_pressed;
};
