#pragma once

#include <QtGlobal>

class UserDefaults;

// Brings local SOPs and the connected server's recorded tours in step. So far only
// the tombstones: server tours deleted here whose server delete has not happened yet.
class TourSyncEngine
{
public:
    // Adds `tourId` to the integer array "tour_sync_tombstones" once; the next sync
    // deletes it on the server.
    static void addTombstone(UserDefaults &defaults, qint64 tourId);
};
