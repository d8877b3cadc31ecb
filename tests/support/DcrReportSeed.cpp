#include "support/DcrReportSeed.h"

LocalDcrDetail seedDcrReport(DcrStore &store, const DcrReportSeed &seed)
{
    store.replaceSites({seed.site});
    LocalDcrDetail detail;
    detail.localId = seed.localId;
    detail.odooId = seed.odooId;
    detail.siteId = seed.site.id;
    detail.detailDate = seed.day;
    detail.state = seed.state;
    detail.syncStatus = seed.syncStatus;
    store.saveDetail(detail);
    for (LocalDcrLine line : seed.lines) {
        line.detailLocalId = detail.localId;
        store.saveLine(line);
    }
    for (int i = 0; i < seed.photoStates.size(); ++i) {
        LocalDcrPhoto photo;
        photo.localId = QStringLiteral("P-%1").arg(i);
        photo.detailLocalId = detail.localId;
        photo.localPath = seed.photoFolder + QStringLiteral("/p%1.jpg").arg(i);
        photo.syncStatus = seed.photoStates[i];
        store.savePhoto(photo);
    }
    return detail;
}

QList<LocalDcrLine> dcrLinesInStates(const QStringList &states)
{
    QList<LocalDcrLine> lines;
    for (int i = 0; i < states.size(); ++i) {
        LocalDcrLine line;
        line.localId = QStringLiteral("L-%1").arg(i);
        line.title = QStringLiteral("Pour slab %1").arg(i);
        line.sequence = 10 * (i + 1);
        line.syncStatus = states[i];
        if (states[i] == DcrSyncStatus::synced)
            line.odooId = 100 + i;
        lines.append(line);
    }
    return lines;
}
