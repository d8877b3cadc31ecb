#pragma once

#include <QAbstractButton>

// The link under a gallery group that opens its folder: "View all (37)" in sky blue,
// with the pointing hand. What a click does is the caller's (connect clicked()).
class ViewAllButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ViewAllButton(int total, QWidget *parent = nullptr);

    int total() const { return m_total; }
    void setTotal(int total);
    static QString label(int total);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_total;
};
