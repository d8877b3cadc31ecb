#pragma once

// moc cannot parse the standard <concepts> header that the drawings value types include;
// the signals and slots below use none of them.
#ifndef Q_MOC_RUN
#include "drawings/JsonValue.h"
#include "drawings/MarkupDecision.h"
#include "drawings/MarkupOp.h"
#include "drawings/data/DrawingRecords.h"
#include "drawings/viewer/CallError.h"
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class Clock;
class MarkupHttpTransport;
class MarkupOutbox;
class MarkupOutboxHub;
class NetworkMonitor;
class OdooAPIClient;
class QAbstractButton;
class QMessageBox;
class QNetworkAccessManager;
class QWidget;
class SettingsStore;
class SheetPage;
class SQLiteMarkupOutboxStore;

// What lies behind one sheet window: the markup editor page in its web view, the sheet's
// PDF it shows, the server's markup outbox kept in step while the window is open, the
// footer's counts and held changes, and the question about unsaved markups before the
// window closes.
//
// GUI thread. The operations are QCoro tasks; every await lets page calls and other
// windows in. Tasks the model starts itself (its start, the 20 s poll, save time-outs)
// hold it through a QPointer and end quietly once it is gone.
class DrawingEditorModel : public QObject
{
    Q_OBJECT

public:
    // The sheet revision shown; it never changes.
    struct Sheet
    {
        qint64 id = 0; // the sheet revision id
        QString documentNumber;
        QString sheetNo;
        QString revision;
        QString title;
        // The server's record, when the sheet was opened from the server's data.
        std::optional<DrawingSheet> online;
        // The kept offline copy of the PDF; empty when there is none.
        QString offlineFile;
        // What the offline copy stands for; only for a sheet opened from its copy.
        std::optional<QDateTime> offlineAsOf;
    };

    struct Phase
    {
        enum class Kind { preparing, ready, failed };
        Kind kind = Kind::preparing;
        QString message; // only for failed

        static Phase preparing() { return {}; }
        static Phase ready() { return {Kind::ready, {}}; }
        static Phase failed(QString message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // What the model reaches of the application. Pointers are not owned and must
    // outlive the model.
    struct Services
    {
        SettingsStore *settings = nullptr;
        // The outbox of the configured server; null or failing: the sheet opens
        // read-only.
        MarkupOutboxHub *outboxes = nullptr;
        // The reachability flag; null counts as connected.
        NetworkMonitor *network = nullptr;
        // Replaces `network` when set: the flag as a test sets it.
        std::function<bool()> isConnected;
        Clock *clock = nullptr;
        // The page's drawings API calls go over it.
        QNetworkAccessManager *networkAccess = nullptr;
        // A fresh REST client for each sheet and linked-file download.
        std::function<std::unique_ptr<OdooAPIClient>()> makeClient;
        // Opens another sheet online, without a local file (the sheet windows).
        std::function<void(const DrawingSheet &)> openSheet;
        // Shows a downloaded file in the file manager.
        std::function<void(const QString &path)> reveal;
        // Where downloaded sheet copies go: a private folder of the process; empty:
        // privateSheetCopies().
        QString sheetCopies;
        // Where linked files go; empty: the user's Downloads folder.
        QString downloadsFolder;
        // The page's files; empty: the application's resources.
        QString pageFolder;
        // Makes the window's page over `pageFolder`: in the sheet viewer process, or in
        // this one for tests. Empty: every page fails as the viewer missing would.
        std::function<std::unique_ptr<SheetPage>(const QString &pageFolder)> makePage;
        // How long a save request waits for the page's answer.
        std::chrono::milliseconds saveTimeout{60'000};
        // How often an open window synchronises the outbox while online.
        std::chrono::milliseconds pollInterval{20'000};
    };

    DrawingEditorModel(Sheet sheet, Services services, QObject *parent = nullptr);
    ~DrawingEditorModel() override;

    // One folder per process, readable by the user alone, removed with what is left in
    // it when the process ends; empty when it could not be made. GUI thread.
    static QString privateSheetCopies();

    const Sheet &sheet() const { return m_sheet; }
    SheetPage &page() const { return *m_host; }
    // Where the page shows, made on the first call with `parent`.
    QWidget *pageWidget(QWidget *parent = nullptr);

    // Published state; stateChanged() follows every change of any of them.
    Phase phase() const { return m_phase; }
    QList<MarkupOp> decisions() const { return m_decisions; }
    qint64 waiting() const { return m_waiting; }
    bool syncing() const { return m_syncing; }
    std::optional<QString> problem() const { return m_problem; }
    bool offline() const { return m_offline; }
    // The page has unsaved changes, as it last said.
    bool dirty() const;
    // Null when markups can't be kept (not signed in, store failed).
    std::shared_ptr<MarkupOutbox> outbox() const { return m_outbox; }
    // The file the page is shown, empty before the first preparation.
    QString sheetFile() const { return m_sheetFile; }

    // Prepares the sheet file and loads the page; ignored while ready or while a start
    // runs. A failed model goes back to preparing.
    void start();
    // One synchronisation of the server's outbox, pulling this sheet; returns at once
    // while one runs.
    QCoro::Task<> syncNow();
    // Applies the user's answer to a held change, then synchronises.
    QCoro::Task<> decide(MarkupOp op, MarkupDecision decision);
    // "Move all": retargets every superseded change that names a current revision,
    // then synchronises.
    QCoro::Task<> moveAllToCurrentRevision();
    QCoro::Task<> refreshFooter();
    // True when the window may close: no unsaved markups, "Don't Save", or "Save" and
    // the page saved. Asks with a window-modal alert.
    QCoro::Task<bool> confirmClosing();
    // Asks the page to save and waits for its answer, at most the save time-out.
    QCoro::Task<bool> askPageToSave();

    // One call of the page; never throws.
    QCoro::Task<CallOutcome> call(QString method, JsonArray args);

Q_SIGNALS:
    void stateChanged();

private:
    struct SaveWaiter;

    // Defined with the page calls.
    QCoro::Task<JsonValue> load();
    QCoro::Task<CallOutcome> save(JsonArray items);
    QCoro::Task<CallOutcome> addComment(QString uuid, QString body);
    QCoro::Task<CallOutcome> request(JsonArray args);
    QCoro::Task<CallOutcome> openSheet(std::optional<qint64> id);
    QCoro::Task<CallOutcome> openUrl(QString url);
    // The outbox's sync of this sheet after a save or a comment, and what it tells of
    // the connection.
    QCoro::Task<> syncAfterChange();
    // The cached screen of the sheet and the user, as far as they were cached for the
    // user signed in now.
    void cacheScreen(const JsonObject &screen);
    QString connectedUser() const;

    QCoro::Task<> runStart();
    QCoro::Task<> prepareAndLoad();
    QCoro::Task<QString> downloadedSheetFile();
    void startPolling();
    static QCoro::Task<> poll(QPointer<DrawingEditorModel> model, std::stop_token stop,
                              Clock *clock, std::chrono::milliseconds interval);
    static QCoro::Task<> expireSave(QPointer<DrawingEditorModel> model, qint64 id,
                                    std::stop_token stop, Clock *clock,
                                    std::chrono::milliseconds timeout);
    JsonArray marks();
    QCoro::Task<> sendMarks();
    // The index of the button the user chose among `buttons`, or -1 (closed otherwise).
    QCoro::Task<int> present(QMessageBox *alert, QList<QAbstractButton *> buttons);
    QCoro::Task<bool> confirmDirtyClose();
    bool isConnected() const;
    // The settings still name the server the window opened on. After a switch the
    // window's outbox, cache and server calls belong to a server nobody is signed in
    // to here, so they are left alone until the settings name it again.
    bool onOwnServer() const;
    // The cached entries of the outbox store, kept per server; null when there is none
    // or the configured server is not the window's.
    std::shared_ptr<SQLiteMarkupOutboxStore> store();
    QCoro::Task<> answerCall(JsonValue id, QString method, JsonArray args);
    void resolveSave(qint64 id, bool ok);
    void removeDownloadedCopy();

    void setPhase(Phase phase);
    void setOffline(bool offline);
    void setSyncing(bool syncing);

    const Sheet m_sheet;
    Services m_services;
    // The server configured when the window opened; empty without settings.
    QString m_serverKey;
    std::unique_ptr<SheetPage> m_host;
    std::unique_ptr<MarkupHttpTransport> m_transport;
    std::shared_ptr<MarkupOutbox> m_outbox;

    Phase m_phase;
    QList<MarkupOp> m_decisions;
    qint64 m_waiting = 0;
    bool m_syncing = false;
    std::optional<QString> m_problem;
    bool m_offline = false;

    QString m_sheetFile;
    // The copy this model downloaded, removed when it downloads anew and when it goes.
    QString m_downloadedCopy;
    std::optional<qint64> m_userId;
    QString m_userName;
    QSet<QString> m_shownIds;
    // False from the start of the destructor: tasks resumed while the object is being
    // torn down (when QPointer still holds it) end there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Stops the sleeps of the model's own tasks when it goes.
    std::stop_source m_stop;
    // Ends the running poll loop; each preparation starts a new one.
    std::stop_source m_pollStop;
    QHash<qint64, std::shared_ptr<SaveWaiter>> m_saveWaiters;
    qint64 m_nextSaveId = 1;
    bool m_starting = false;
    bool m_confirming = false;
};
