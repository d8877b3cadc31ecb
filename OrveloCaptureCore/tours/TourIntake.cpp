#include "tours/TourLocalStore.h"

#include <QUrl>

QString TourLocalStore::shotLabel(const std::optional<QString> &stepUrl,
                                  const std::optional<QString> &)
{
    if (!stepUrl)
        return {};
    const QUrl url(*stepUrl, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}
