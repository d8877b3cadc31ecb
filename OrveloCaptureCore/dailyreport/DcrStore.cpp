#include "dailyreport/DcrStore.h"

#include "foundation/Clock.h"

DcrStore::DcrStore(const QString &path, const Clock &clock) : m_clock(clock), m_db(path) {}
QString DcrStore::pathFor(const QString &) { return {}; }
QString DcrStore::schemaV1() { return {}; }
void DcrStore::saveDetail(const LocalDcrDetail &) {}
std::optional<LocalDcrDetail> DcrStore::detail(const QString &) { return {}; }
std::optional<LocalDcrDetail> DcrStore::detailForDate(const QString &, qint64) { return {}; }
QList<LocalDcrDetail> DcrStore::pendingDetails() { return {}; }
void DcrStore::markDetailSynced(const QString &, qint64) {}
void DcrStore::markDetailRefused(const QString &) {}
void DcrStore::saveLine(const LocalDcrLine &) {}
QList<LocalDcrLine> DcrStore::lines(const QString &) { return {}; }
std::optional<LocalDcrLine> DcrStore::line(const QString &) { return {}; }
QList<LocalDcrLine> DcrStore::pendingLines() { return {}; }
QList<LocalDcrLine> DcrStore::pendingLineUpdates() { return {}; }
void DcrStore::markLineSynced(const QString &, qint64, const LocalDcrLine &) {}
void DcrStore::markLineRefused(const QString &, const LocalDcrLine &) {}
void DcrStore::savePhoto(const LocalDcrPhoto &) {}
QList<LocalDcrPhoto> DcrStore::photos(const QString &) { return {}; }
QList<LocalDcrPhoto> DcrStore::pendingPhotos() { return {}; }
void DcrStore::markPhotoSynced(const QString &, qint64) {}
void DcrStore::markPhotoRefused(const QString &) {}
void DcrStore::markPhotoPending(const QString &) {}
bool DcrStore::deletePhoto(const QString &) { return false; }
std::optional<double> DcrStore::sitesAge() { return {}; }
void DcrStore::replaceSites(const QList<DcrSite> &) {}
QList<RefSite> DcrStore::allSites() { return {}; }
void DcrStore::replaceCategories(const QList<DcrCategory> &) {}
QList<RefCategory> DcrStore::allCategories() { return {}; }
