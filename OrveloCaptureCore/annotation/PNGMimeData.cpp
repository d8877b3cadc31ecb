#include "annotation/PNGMimeData.h"

#include "annotation/SharedPNG.h"

#include <QClipboard>
#include <QGuiApplication>

PNGMimeData::PNGMimeData(std::shared_ptr<const SharedPNG> png) : m_png(std::move(png)) {}

QStringList PNGMimeData::formats() const
{
    return {pngType};
}

bool PNGMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == pngType;
}

QVariant PNGMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    Q_UNUSED(type);
    if (mimeType != pngType || !m_png)
        return {};
    const std::optional<QByteArray> bytes = m_png->wait();
    return bytes ? QVariant(*bytes) : QVariant();
}

void PNGMimeData::putOnClipboard(std::shared_ptr<const SharedPNG> png)
{
    QGuiApplication::clipboard()->setMimeData(new PNGMimeData(std::move(png)), QClipboard::Clipboard);
}
