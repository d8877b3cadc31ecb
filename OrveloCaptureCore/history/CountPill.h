#pragma once

#include <QWidget>

// The number of items of a gallery group, in the monospaced face inside a capsule
// outline; no fill.
class CountPill : public QWidget
{
    Q_OBJECT
public:
    explicit CountPill(int count, QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    QString text() const { return QString::number(m_count); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    QFont m_font;
};
