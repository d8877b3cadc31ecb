#pragma once

#include <QString>
#include <QWidget>

// The brand mark: the "OrvHead" image from the application's resources, fitted into
// the square its container gives it (never cropped). When the image cannot be read, a
// paw print in OV.accent stands in. Either way its accessible name is "Orvelo".
class OrvMark : public QWidget
{
    Q_OBJECT
public:
    explicit OrvMark(QWidget *parent = nullptr);
    // A mark drawn from another image file; for tests and previews.
    OrvMark(const QString &imagePath, QWidget *parent);

    static QString defaultImagePath();

    // Whether the image could be read (the paw print is shown otherwise).
    bool showsImage() const;
    // Where the image is drawn: its aspect ratio, as large as fits, centred.
    QRectF contentRect() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_imagePath;
};
