#include "toursync/TourSyncEngine.h"

#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

#include <QVariantList>

void TourSyncEngine::addTombstone(UserDefaults &defaults, qint64 tourId)
{
    QVariantList ids = defaults.object(SettingsKeys::tourSyncTombstones).toList();
    for (const QVariant &id : ids) {
        if (id.toLongLong() == tourId)
            return;
    }
    ids.append(tourId);
    defaults.set(SettingsKeys::tourSyncTombstones, ids);
}
