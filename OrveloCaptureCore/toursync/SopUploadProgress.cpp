#include "toursync/SopUploadProgress.h"

#include "foundation/CountedNoun.h"

void SopUploadProgress::set(const QString &tourId, int done, std::optional<int> total)
{
    if (total) {
        const std::pair<int, int> value{done, *total};
        const auto found = m_byTour.constFind(tourId);
        if (found != m_byTour.cend() && *found == value)
            return;
        m_byTour.insert(tourId, value);
    } else if (!m_byTour.remove(tourId)) {
        return;
    }
    Q_EMIT changed(tourId);
}

std::optional<std::pair<int, int>> SopUploadProgress::of(const QString &tourId) const
{
    const auto found = m_byTour.constFind(tourId);
    if (found == m_byTour.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> SopUploadProgress::text(const QString &tourId) const
{
    const auto counts = of(tourId);
    if (!counts)
        return std::nullopt;
    return text(counts->first, counts->second);
}

QString SopUploadProgress::text(int done, int total)
{
    return QStringLiteral("Uploading %1 of %2").arg(done).arg(countedNoun(total, u"screenshot"));
}
