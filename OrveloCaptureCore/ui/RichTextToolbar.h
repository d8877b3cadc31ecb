#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class RichTextController;

// The row of formatting buttons above a rich-text area. The buttons act on the
// controller's text view; they take no focus, so the selection stays where it is, and
// they show no state of their own.
class RichTextToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit RichTextToolbar(RichTextController &controller, QWidget *parent = nullptr);

    // The button whose help text is `help`, or null.
    QAbstractButton *button(const QString &help) const;
    QList<QAbstractButton *> buttons() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<RichTextController> m_controller;
};
