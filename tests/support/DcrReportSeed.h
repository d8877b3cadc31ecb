#pragma once

#include "dailyreport/DcrStore.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

// One report as a screen or model finds it in the store at load: its site (the only
// one cached), the detail, its activities and its photos.
struct DcrReportSeed
{
    DcrSite site{10, QStringLiteral("Site 10")};
    QString day; // yyyy-MM-dd
    QString localId = QStringLiteral("D-1");
    std::optional<qint64> odooId = 77;
    QString state = QStringLiteral("draft");
    QString syncStatus = DcrSyncStatus::pending;
    QList<LocalDcrLine> lines; // each is given the detail's local id
    QStringList photoStates;   // photo i is P-<i>, its file photoFolder/p<i>.jpg
    QString photoFolder = QStringLiteral("/nowhere");
};

LocalDcrDetail seedDcrReport(DcrStore &store, const DcrReportSeed &seed);

// Activities L-0, L-1, … in the given sync states; a synced one carries its server id.
QList<LocalDcrLine> dcrLinesInStates(const QStringList &states);
