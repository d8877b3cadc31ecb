#pragma once

#include <QString>
#include <QWidget>

// The title of one date section of a gallery ("TODAY"), in capitals in the monospaced
// face at 10 points, faint ink, 4 points below whatever is above it.
class GalleryDateHeader : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryDateHeader(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // What is drawn: the title in capitals.
    QString shownText() const { return m_title.toUpper(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QFont m_font;
};
