#include "history/ThumbnailTile.h"

#include "history/ThumbnailLoader.h"

#include <QFutureWatcher>
#include <QPainter>

#include <cmath>

ThumbnailTile::ThumbnailTile(const QString &path, const QUuid &version, QWidget *placeholder,
                             QWidget *parent)
    : QWidget(parent), m_path(path), m_version(version), m_placeholder(placeholder)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (m_placeholder) {
        m_placeholder->setParent(this);
        m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // What is cached shows on the first paint, without a placeholder flash.
    m_image = ThumbnailLoader::cached(m_path, m_version);
    if (!m_image.isNull())
        m_loadedKey = ThumbnailLoader::key(m_path, m_version);
    if (m_placeholder)
        m_placeholder->setVisible(m_image.isNull());
}

ThumbnailTile::~ThumbnailTile() = default;

void ThumbnailTile::setSource(const QString &path, const QUuid &version)
{
    if (path == m_path && version == m_version)
        return;
    m_path = path;
    m_version = version;
    const QImage cached = ThumbnailLoader::cached(m_path, m_version);
    if (!cached.isNull()) {
        m_loadedKey = ThumbnailLoader::key(m_path, m_version);
        ++m_loadSerial;
        setImage(cached);
        return;
    }
    m_loadedKey.clear();
    if (isVisible())
        startLoad();
}

int ThumbnailTile::heightForWidth(int width) const
{
    return int(std::round(width / aspectRatio));
}

QSize ThumbnailTile::sizeHint() const
{
    return {200, heightForWidth(200)};
}

void ThumbnailTile::setClipPath(const QPainterPath &path)
{
    m_clipPath = path;
    update();
}

void ThumbnailTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedKey.isEmpty())
        startLoad();
}

void ThumbnailTile::startLoad()
{
    m_loadedKey = ThumbnailLoader::key(m_path, m_version);
    const quint64 serial = ++m_loadSerial;
    // A watcher owned by the tile: when the tile goes first, nothing is delivered.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        // A later source replaced this load.
        if (serial != m_loadSerial)
            return;
        setImage(watcher->result());
    });
    watcher->setFuture(ThumbnailLoader::loadFuture(m_path, m_version));
}

void ThumbnailTile::setImage(const QImage &image)
{
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    if (m_placeholder)
        m_placeholder->setVisible(m_image.isNull());
    update();
    Q_EMIT imageChanged();
}

void ThumbnailTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePlaceholder();
}

void ThumbnailTile::placePlaceholder()
{
    if (!m_placeholder)
        return;
    const QSize hint = m_placeholder->sizeHint();
    m_placeholder->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void ThumbnailTile::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    painter.setClipRect(area);
    if (!m_clipPath.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(m_clipPath, Qt::IntersectClip);
    }
    // Scaled to fill: the image covers the whole area, its overflow clipped evenly.
    const QSizeF filled = QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(area.center().x() - filled.width() / 2, area.center().y() - filled.height() / 2,
                        filled.width(), filled.height());
    painter.drawImage(target, m_image);
}
