#pragma once

#include "foundation/SerialExecutor.h"

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

class Clock;
class NotificationCenter;
class OdooAPIClient;
class SettingsStore;
class SopFileSync;
class SopPersonalDataRedactor;
class UserDefaults;

// Pushes the SOPs the user selected in the library to the connected server: creates
// the recorded tour, or updates it when the SOP has a server id, then writes the
// server's id, its write date and the server's identity back into the SOP and repacks
// its file. Screenshots go as fingerprints through the upload front when the server
// takes them, inline otherwise. A SOP is left alone while it is open in the composer,
// when it belongs to another server, or while its screenshots wait for the
// personal-data check. Runs never overlap: one asked during another waits for it.
// GUI thread only; the engine outlives its runs.
class TourSyncEngine
{
public:
    static inline const QString pendingCheckLog =
        QStringLiteral("Sync: skipped a SOP whose screenshots are not checked for personal data yet");

    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
        // The id of the SOP the composer shows, if any.
        std::function<std::optional<QString>()> openTourID;
        // The upload front; without one every body carries its images inline.
        SopFileSync *files = nullptr;
        SopPersonalDataRedactor *redactor = nullptr;
        std::shared_ptr<Clock> clock; // the system clock when empty
    };

    explicit TourSyncEngine(Dependencies dependencies);
    ~TourSyncEngine();

    // The number of SOPs pushed; toursChanged is posted when it is above 0. Never
    // throws.
    QCoro::Task<int> syncSelected(QStringList paths);

    // Adds `tourId` once to the integer array "tour_sync_tombstones": server copies
    // deleted here whose delete on the server has not happened yet.
    static void addTombstone(UserDefaults &defaults, qint64 tourId);

private:
    struct Run;
    QCoro::Task<int> runNow(QStringList paths);
    QCoro::Task<bool> push(QString path, std::optional<qint64> existingId, Run &run);

    Dependencies m_deps;
    SerialExecutor m_runs;
};
