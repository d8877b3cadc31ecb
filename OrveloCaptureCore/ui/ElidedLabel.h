#pragma once

#include <QLabel>

// One line of plain text, cut with an ellipsis where it does not fit; text() keeps it
// whole and a tooltip shows it whole while it is cut. It asks for its full width but
// may be given less, down to nothing.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
    ElidedLabel(const QString &text, QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the present width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

    // The text of `label` as it fits its width; for labels that draw elided text
    // themselves.
    static QString fitted(const QLabel &label, Qt::TextElideMode mode);
    // Draws `label`'s text as it fits, in its colour and alignment.
    static void paintFitted(QLabel &label, Qt::TextElideMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};
