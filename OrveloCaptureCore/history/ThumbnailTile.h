#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QUuid>
#include <QWidget>

// An image file shown in a clear area of aspect ratio 1.6 (width to height), scaled to
// fill it and clipped, with a placeholder widget centred over the area until the image
// is there. The image comes from the shared ThumbnailLoader: at once when it is
// cached, else once it has been read. A new path or version keeps the old picture up
// until the new one has loaded; one that cannot be read brings the placeholder back.
class ThumbnailTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal aspectRatio = 1.6;

    // Takes ownership of `placeholder`.
    ThumbnailTile(const QString &path, const QUuid &version, QWidget *placeholder,
                  QWidget *parent = nullptr);
    ~ThumbnailTile() override;

    QString path() const { return m_path; }
    QUuid version() const { return m_version; }
    void setSource(const QString &path, const QUuid &version);

    const QImage &image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    QWidget *placeholder() const { return m_placeholder; }
    // Limits the picture to a shape (tile coordinates), e.g. a card's rounded corners.
    void setClipPath(const QPainterPath &path);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The shown image changed: loaded, replaced or gone back to the placeholder.
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void startLoad();
    void setImage(const QImage &image);
    void placePlaceholder();

    QString m_path;
    QUuid m_version;
    QImage m_image;
    QWidget *m_placeholder;
    QPainterPath m_clipPath;
    // The key of the load in flight or done; a tile starts loading when first shown.
    QString m_loadedKey;
    quint64 m_loadSerial = 0;
};
