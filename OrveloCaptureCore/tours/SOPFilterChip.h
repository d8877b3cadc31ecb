#pragma once

#include "ui/SystemSymbol.h"

#include <QString>
#include <QWidget>

class QMenu;

// The chip-shaped label of a filter menu: a symbol, the title with the number of
// chosen ids, and a chevron. It turns sky-coloured once an id is chosen and opens its
// menu when clicked.
class SOPFilterChip : public QWidget
{
    Q_OBJECT
public:
    SOPFilterChip(QString title, SystemSymbol symbol, QWidget *parent = nullptr);

    // "Category" with nothing chosen, "Category (2)" with two ids.
    static QString titleFor(const QString &title, int count);

    void setCount(int count);
    int count() const { return m_count; }
    QString text() const { return titleFor(m_title, m_count); }
    bool isHighlighted() const { return m_count >= 1; }
    QMenu *menu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_title;
    SystemSymbol m_symbol;
    int m_count = 0;
    QMenu *m_menu;
};
