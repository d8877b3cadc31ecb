#pragma once

#include "dailyreport/DcrStore.h"

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class Clock;
class DcrSyncEngine;
class OdooAPIClient;
class UserDefaults;

// The state of the daily report screen: today's report of one construction site, its
// activities and photos as the store holds them, and the operations the screen offers.
// Everything is read from the store; the sync engine moves rows to and from the server.
// GUI thread only; `changed()` follows every change of what the screen shows.
class DailyReportModel : public QObject
{
    Q_OBJECT
public:
    enum class Page { loading, noSites, siteChoice, report };
    enum class SyncDot { offline, syncing, allSynced, pending };

    struct Dependencies
    {
        DcrSyncEngine *engine = nullptr;
        DcrStore *store = nullptr;
        std::function<bool()> isOnline;
        const Clock *clock = nullptr;
        // Where the chosen site is remembered, under a key of the server's.
        UserDefaults *defaults = nullptr;
        QString serverKey;
        // A REST client of the configured server, for the submission.
        std::function<std::unique_ptr<OdooAPIClient>()> makeClient;
        // False once the configured server is no longer the one of `serverKey`: the
        // report's ids mean nothing to another server, so nothing is submitted then.
        std::function<bool()> serverUnchanged;
    };

    explicit DailyReportModel(Dependencies dependencies, QObject *parent = nullptr);
    ~DailyReportModel() override;

    DcrSyncEngine &engine() const { return *m_deps.engine; }
    DcrStore &store() const { return *m_deps.store; }

    Page page() const;
    const std::optional<LocalDcrDetail> &currentDetail() const { return m_currentDetail; }
    const QList<LocalDcrLine> &lines() const { return m_lines; }
    const QList<LocalDcrPhoto> &photos() const { return m_photos; }
    const QList<RefSite> &sites() const { return m_sites; }
    std::optional<qint64> selectedSiteId() const { return m_selectedSiteId; }
    // The selected site's name as shown (see siteTitle()); empty when no cached site
    // has its id.
    QString selectedSiteName() const;
    // A site's name as the screen shows it: "Unnamed site" for a blank one.
    static QString siteTitle(const QString &name);
    bool isLoading() const { return m_isLoading; }
    bool isSubmitting() const { return m_isSubmitting; }
    // The network monitor's word, asked at each call; online when none was given.
    bool isOnline() const;
    // The report state after which nothing more can be submitted.
    static QString submittedState();

    // Syncs, reads the cached sites and opens today's report of the remembered site, of
    // the only site, or, with several and none remembered, the site choice.
    QCoro::Task<> loadInitial();
    QCoro::Task<> loadTodayDetail();
    // Remembers the site for this server and opens its report.
    QCoro::Task<> selectSite(qint64 siteId);
    // The header's site switch: back to the choice of site.
    void chooseAnotherSite();
    void reloadLines();
    void reloadPhotos();

    // Today as "yyyy-MM-dd" in the local zone, ASCII digits.
    static QString dayKey(const QDateTime &now);
    QString dayKey() const;
    // The settings key remembering the chosen site of a server.
    static QString siteKey(const QString &serverKey);

    SyncDot syncDot() const;
    // Lines and photos not synced; refused ones count.
    int pendingCount() const;
    // The sync dot's tooltip: "Offline", "Syncing…", "All synced", "3 items pending sync".
    QString syncDotHelp() const;

    // Online, a report the server knows, at least one line, every line and photo
    // synced, and not submitted yet.
    bool canSubmit() const;
    // Asks the server to submit the report and stores the state it answers. A failure
    // emits submitFailed with its user-facing message.
    QCoro::Task<> submitReport();

    // Copies the picked file into "OrveloCapture/dcr/<day>/<UUID>.<ext>" in the data
    // folder, records it as pending and starts a sync. Throws OrveloError with what
    // failed; nothing is recorded then.
    void addPhoto(const QString &pickedPath);
    // A photo not synced: back to pending and a sync, or its record and copy removed.
    // Both throw what the store throws; nothing changes then. A photo whose upload is
    // under way is not removed (OrveloError): the server may be filing it.
    void retryPhoto(const QString &localId);
    void removePhoto(const QString &localId);
    // Whether Remove is offered for the photo: not while a pass is sending it.
    bool canRemovePhoto(const LocalDcrPhoto &photo) const;

    // The server refused to file the shown report: nothing of it is sent until retried.
    bool isRefused() const;
    // The server's words of that refusal; empty when not known (an earlier run's).
    QString refusalText() const;
    // Files the refused report again: back to pending, then a pass. Throws what the
    // store throws; nothing changes then.
    void retryReport();

Q_SIGNALS:
    void changed();
    void submitFailed(const QString &message);

private:
    // The shown report belongs to another site or day: nothing of it stays.
    void forgetReport();
    // Reads the shown report, its lines and photos again, as a pass left them.
    void refreshShown();
    QCoro::Task<> loadToday(qint64 siteId, QString day);

    Dependencies m_deps;
    std::optional<LocalDcrDetail> m_currentDetail;
    QList<LocalDcrLine> m_lines;
    QList<LocalDcrPhoto> m_photos;
    QList<RefSite> m_sites;
    std::optional<qint64> m_selectedSiteId;
    bool m_isLoading = true;
    bool m_isSubmitting = false;
    bool m_choosingSite = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
