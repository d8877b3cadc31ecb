#include "drawings/viewer/DrawingEditorModel.h"

#include "api/NetworkMonitor.h"
#include "api/OdooAPIClient.h"
#include "drawings/MarkupHttpTransport.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "drawings/data/SheetFileCheck.h"
#include "drawings/viewer/DrawingEditorBridge.h"
#include "drawings/viewer/SheetPage.h"
#include "drawings/viewer/ServerFileDownload.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/OrveloError.h"
#include "ui/LinuxWording.h"

#include <coroutine>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>

Q_DECLARE_LOGGING_CATEGORY(lcDrawingEditor)

namespace {

QString readOnlyProblem()
{
    return linuxWording(QStringLiteral(
        "Markups can't be kept on this Mac, so they can't be saved. The sheet opens read-only."));
}

QString noFileText()
{
    return QStringLiteral("This sheet has no file to show.");
}

QString missingEditorText()
{
    return QStringLiteral("The drawing editor is missing from this build of the app.");
}

// A value some later event delivers once to one waiting coroutine: resumed exactly once,
// by whichever comes first.
template <typename T> struct OneShot
{
    std::optional<T> result;
    std::coroutine_handle<> waiting;

    void resolve(T value)
    {
        if (result)
            return;
        result = std::move(value);
        if (const std::coroutine_handle<> handle = std::exchange(waiting, {}))
            handle.resume();
    }
};

template <typename T> class OneShotAwaiter
{
public:
    explicit OneShotAwaiter(std::shared_ptr<OneShot<T>> shot) : m_shot(std::move(shot)) {}
    bool await_ready() const { return m_shot->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { m_shot->waiting = handle; }
    T await_resume() const { return *m_shot->result; }

private:
    std::shared_ptr<OneShot<T>> m_shot;
};

} // namespace

// A save request waiting for the page's "saved", its time-out or the model's end.
struct DrawingEditorModel::SaveWaiter : OneShot<bool>
{
};

namespace {

// The page of a build or a test that has no way to show one.
class MissingSheetPage : public SheetPage
{
public:
    QWidget *widget(QWidget *parent) override
    {
        if (!m_widget && parent)
            m_widget = new QWidget(parent);
        return m_widget;
    }
    void load() override
    {
        Q_EMIT pageError(QStringLiteral("The sheet viewer stopped. Open the sheet again."));
    }
    void setSheetFile(const QString &) override {}
    bool isDirty() const override { return false; }
    void send(const JsonObject &) override {}

private:
    QPointer<QWidget> m_widget;
};

std::unique_ptr<SheetPage> makePage(const DrawingEditorModel::Services &services)
{
    const QString folder =
        services.pageFolder.isEmpty() ? SheetPage::defaultFolder() : services.pageFolder;
    std::unique_ptr<SheetPage> page = services.makePage ? services.makePage(folder) : nullptr;
    return page ? std::move(page) : std::make_unique<MissingSheetPage>();
}

} // namespace

DrawingEditorModel::DrawingEditorModel(Sheet sheet, Services services, QObject *parent)
    : QObject(parent), m_sheet(std::move(sheet)), m_services(std::move(services)),
      m_host(makePage(m_services))
{
    if (m_services.settings) {
        m_serverKey = MarkupOutboxHub::configuredServerKey(*m_services.settings);
        m_transport = std::make_unique<MarkupHttpTransport>(
            MarkupHttpTransport::connected(*m_services.settings, m_services.networkAccess));
    } else {
        m_transport = std::make_unique<MarkupHttpTransport>(
            [] { return QString(); }, [] { return QString(); }, [] { return QString(); },
            m_services.networkAccess);
    }

    if (m_services.outboxes) {
        try {
            m_outbox = m_services.outboxes->current();
        } catch (...) {
            m_outbox.reset();
        }
    }
    if (!m_outbox)
        m_problem = readOnlyProblem();

    connect(m_host.get(), &SheetPage::ready, this,
            [this] { m_host->sendStart(m_sheet.id); });
    connect(m_host.get(), &SheetPage::call, this,
            [this](const JsonValue &id, const QString &method, const JsonArray &args) {
                answerCall(id, method, args);
            });
    connect(m_host.get(), &SheetPage::saved, this, &DrawingEditorModel::resolveSave);
    connect(m_host.get(), &SheetPage::pageError, this,
            [this](const QString &message) { setPhase(Phase::failed(message)); });
    connect(m_host.get(), &SheetPage::dirtyChanged, this,
            &DrawingEditorModel::stateChanged);
}

DrawingEditorModel::~DrawingEditorModel()
{
    *m_alive = false;
    m_pollStop.request_stop();
    m_stop.request_stop();
    // Whoever waits for a save answer hears "not saved" rather than never.
    const QHash<qint64, std::shared_ptr<SaveWaiter>> waiters = std::exchange(m_saveWaiters, {});
    for (const std::shared_ptr<SaveWaiter> &waiter : waiters)
        waiter->resolve(false);
    removeDownloadedCopy();
}

QString DrawingEditorModel::privateSheetCopies()
{
    // Copies of confidential drawings stay out of the shared temporary folder.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvelo-sheets-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

QWidget *DrawingEditorModel::pageWidget(QWidget *parent)
{
    return m_host->widget(parent);
}

bool DrawingEditorModel::dirty() const
{
    return m_host->isDirty();
}

bool DrawingEditorModel::isConnected() const
{
    if (m_services.isConnected)
        return m_services.isConnected();
    return !m_services.network || m_services.network->isConnected();
}

bool DrawingEditorModel::onOwnServer() const
{
    return !m_services.settings ||
           MarkupOutboxHub::configuredServerKey(*m_services.settings) == m_serverKey;
}

std::shared_ptr<SQLiteMarkupOutboxStore> DrawingEditorModel::store()
{
    // The hub hands out the configured server's store, which is another server's cache.
    if (!m_services.outboxes || !onOwnServer())
        return nullptr;
    try {
        m_services.outboxes->current();
    } catch (...) {
        return nullptr;
    }
    return m_services.outboxes->currentStore();
}

void DrawingEditorModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT stateChanged();
}

void DrawingEditorModel::setOffline(bool offline)
{
    if (m_offline == offline)
        return;
    m_offline = offline;
    Q_EMIT stateChanged();
}

void DrawingEditorModel::setSyncing(bool syncing)
{
    if (m_syncing == syncing)
        return;
    m_syncing = syncing;
    Q_EMIT stateChanged();
}

void DrawingEditorModel::start()
{
    if (m_phase.kind == Phase::Kind::ready || m_starting)
        return;
    m_starting = true;
    setPhase(Phase::preparing());
    runStart();
}

QCoro::Task<> DrawingEditorModel::runStart()
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await prepareAndLoad();
    if (*alive)
        m_starting = false;
}

QCoro::Task<> DrawingEditorModel::prepareAndLoad()
{
    const std::shared_ptr<bool> alive = m_alive;
    QString file;
    std::exception_ptr failure;
    try {
        file = co_await downloadedSheetFile();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        setPhase(Phase::failed(ServerFileDownload::friendly(failure)));
        co_return;
    }
    m_sheetFile = file;
    m_host->setSheetFile(file);

    const QString folder = m_services.pageFolder.isEmpty() ? SheetPage::defaultFolder()
                                                           : m_services.pageFolder;
    if (!QFileInfo(folder + QStringLiteral("/drawing.html")).isFile()) {
        setPhase(Phase::failed(missingEditorText()));
        co_return;
    }
    m_host->load();
    // Ready once the load is asked for; the page's own "error" can still fail it.
    setPhase(Phase::ready());
    co_await refreshFooter();
    if (!*alive)
        co_return;
    startPolling();
}

QCoro::Task<QString> DrawingEditorModel::downloadedSheetFile()
{
    if (!m_sheet.offlineFile.isEmpty() && QFileInfo(m_sheet.offlineFile).isFile())
        co_return m_sheet.offlineFile;
    if (!m_sheet.online || !m_sheet.online->hasFile() || !m_services.makeClient)
        // Shown to the user as it is.
        throw OrveloError(noFileText());

    const std::shared_ptr<bool> alive = m_alive;
    const DrawingSheet online = *m_sheet.online;
    const QString folder =
        m_services.sheetCopies.isEmpty() ? privateSheetCopies() : m_services.sheetCopies;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw FileWriteError(QStringLiteral("The folder for sheet files could not be made"));
    const QString destination =
        QDir(folder).filePath(QStringLiteral("orvelo-sheet-%1-%2.pdf")
                                  .arg(m_sheet.id)
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // The previous copy is not needed any more: the page is given the new one.
    removeDownloadedCopy();
    const std::unique_ptr<OdooAPIClient> client = m_services.makeClient();
    co_await client->downloadSheet(online, destination);
    // Only the file the server described is shown; a mismatch is removed and thrown.
    if (*alive)
        co_await SheetFileCheck::verify(destination, online);
    if (!*alive) {
        // The model went while the file came; nobody will remove it otherwise.
        QFile::remove(destination);
        co_return QString();
    }
    m_downloadedCopy = destination;
    co_return destination;
}

void DrawingEditorModel::removeDownloadedCopy()
{
    if (m_downloadedCopy.isEmpty())
        return;
    QFile::remove(m_downloadedCopy);
    m_downloadedCopy.clear();
}

QCoro::Task<> DrawingEditorModel::refreshFooter()
{
    if (!m_outbox)
        co_return;
    QList<MarkupOp> decisions;
    try {
        decisions = m_outbox->needsDecision();
    } catch (...) {
        decisions.clear();
    }
    qint64 waiting = 0;
    try {
        waiting = m_outbox->store().allOps().size();
    } catch (...) {
        waiting = 0;
    }
    if (decisions == m_decisions && waiting == m_waiting)
        co_return;
    m_decisions = decisions;
    m_waiting = waiting;
    Q_EMIT stateChanged();
}

QCoro::Task<> DrawingEditorModel::syncNow()
{
    // The transport would refuse every request anyway; the queue's attempts stay as
    // they are for when that server is configured again.
    if (!m_outbox || m_syncing || !onOwnServer())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MarkupOutbox> outbox = m_outbox;
    setSyncing(true);
    const QList<qint64> pull{m_sheet.id};
    std::optional<MarkupPushReport> report;
    try {
        report = co_await outbox->sync(pull);
    } catch (...) {
        report.reset();
    }
    if (!*alive)
        co_return;
    // A batch put off means the server was out of reach, whatever the system says.
    setOffline(report && report->deferred ? true : !isConnected());
    co_await sendMarks();
    if (!*alive)
        co_return;
    co_await refreshFooter();
    if (!*alive)
        co_return;
    setSyncing(false);
}

QCoro::Task<> DrawingEditorModel::decide(MarkupOp op, MarkupDecision decision)
{
    // Taking a change over names the account signed in now, which is another server's.
    if (!m_outbox || !onOwnServer())
        co_return;
    try {
        m_outbox->decide(op.seq, decision);
    } catch (...) {
    }
    co_await syncNow();
}

QCoro::Task<> DrawingEditorModel::moveAllToCurrentRevision()
{
    if (!m_outbox || !onOwnServer())
        co_return;
    try {
        m_outbox->retargetAll();
    } catch (...) {
    }
    co_await syncNow();
}

void DrawingEditorModel::startPolling()
{
    m_pollStop.request_stop();
    m_pollStop = std::stop_source();
    if (!m_services.clock)
        return;
    poll(this, m_pollStop.get_token(), m_services.clock, m_services.pollInterval);
}

QCoro::Task<> DrawingEditorModel::poll(QPointer<DrawingEditorModel> model, std::stop_token stop,
                                       Clock *clock, std::chrono::milliseconds interval)
{
    for (;;) {
        co_await clock->sleep(interval, stop);
        if (stop.stop_requested() || !model)
            co_return;
        // A poll that meets a running sync skips it (syncNow returns at once).
        if (model->isConnected())
            co_await model->syncNow();
    }
}

JsonArray DrawingEditorModel::marks()
{
    if (!m_outbox)
        return {};
    QList<LocalMarkup> rows;
    QList<MarkupOp> ops;
    try {
        rows = m_outbox->store().markups(m_sheet.id);
        ops = m_outbox->ops(m_sheet.id);
    } catch (...) {
        return {};
    }
    return DrawingEditorBridge::shown(rows, ops, m_userId, m_userName);
}

QCoro::Task<> DrawingEditorModel::sendMarks()
{
    const DrawingEditorBridge::Change change = DrawingEditorBridge::change(marks(), m_shownIds);
    m_shownIds = change.ids;
    m_host->send({{QStringLiteral("type"), QStringLiteral("event")},
                  {QStringLiteral("name"), QStringLiteral("markups")},
                  {QStringLiteral("payload"), change.payload}});
    co_return;
}

QCoro::Task<int> DrawingEditorModel::present(QMessageBox *alert, QList<QAbstractButton *> buttons)
{
    // An alert that goes with its window unanswered counts as cancelled; awaiting its
    // finished signal alone would never end.
    const QPointer<QMessageBox> box = alert;
    auto answer = std::make_shared<OneShot<int>>();
    QObject::connect(alert, &QDialog::finished, alert, [answer, box, buttons] {
        answer->resolve(box ? int(buttons.indexOf(box->clickedButton())) : -1);
    });
    QObject::connect(alert, &QObject::destroyed, [answer] { answer->resolve(-1); });
    co_return co_await OneShotAwaiter<int>(answer);
}

namespace {

// Window-modal on the page's window when the page is in one, else application-modal.
QMessageBox *makeAlert(QWidget *view, const QString &text, const QString &informative)
{
    QWidget *window = view ? view->window() : nullptr;
    if (window && !window->isVisible())
        window = nullptr;
    auto *box = new QMessageBox(window);
    box->setIcon(QMessageBox::Warning);
    box->setText(linuxWording(text));
    box->setInformativeText(linuxWording(informative));
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    return box;
}

void showAlert(QMessageBox *box)
{
    // open() would make even a box without a window window-modal.
    if (box->parentWidget())
        box->open();
    else
        box->show();
}

} // namespace

QCoro::Task<bool> DrawingEditorModel::confirmClosing()
{
    if (!dirty())
        co_return true;
    // A second close while the question stands is not a second question.
    if (m_confirming)
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    m_confirming = true;
    const bool result = co_await confirmDirtyClose();
    if (*alive)
        m_confirming = false;
    co_return result;
}

QCoro::Task<bool> DrawingEditorModel::confirmDirtyClose()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<QMessageBox> ask(
        makeAlert(m_host->widget(), QStringLiteral("Save your markups?"),
                  QStringLiteral("This sheet has markups that aren't saved yet. If you close it "
                                 "without saving, they're lost.")));
    QAbstractButton *saveButton = ask->addButton(QMessageBox::Save);
    QAbstractButton *discardButton = ask->addButton(QMessageBox::Discard);
    discardButton->setText(QStringLiteral("Don't Save"));
    QAbstractButton *cancelButton = ask->addButton(QMessageBox::Cancel);
    ask->setDefaultButton(static_cast<QPushButton *>(saveButton));
    ask->setEscapeButton(cancelButton);
    showAlert(ask);
    const QList<QAbstractButton *> buttons{saveButton, discardButton, cancelButton};
    QMessageBox *shown = ask;
    const int chosen = co_await present(shown, buttons);
    if (ask)
        ask->deleteLater();
    if (!*alive)
        co_return false;
    if (chosen == 1)
        co_return true;
    if (chosen != 0)
        co_return false;

    const bool saved = co_await askPageToSave();
    if (!*alive)
        co_return false;
    if (saved)
        co_return true;
    const QPointer<QMessageBox> failed(
        makeAlert(m_host->widget(), QStringLiteral("Some markups weren't saved"),
                  QStringLiteral("Check the messages on the sheet, then save again.")));
    failed->setStandardButtons(QMessageBox::Ok);
    showAlert(failed);
    QMessageBox *failedShown = failed;
    const QList<QAbstractButton *> none;
    co_await present(failedShown, none);
    if (failed)
        failed->deleteLater();
    co_return false;
}

QCoro::Task<bool> DrawingEditorModel::askPageToSave()
{
    const qint64 id = m_nextSaveId++;
    auto waiter = std::make_shared<SaveWaiter>();
    m_saveWaiters.insert(id, waiter);
    m_host->send({{QStringLiteral("type"), QStringLiteral("save")}, {QStringLiteral("id"), id}});
    if (m_services.clock)
        expireSave(this, id, m_stop.get_token(), m_services.clock, m_services.saveTimeout);
    co_return co_await OneShotAwaiter<bool>(waiter);
}

QCoro::Task<> DrawingEditorModel::expireSave(QPointer<DrawingEditorModel> model, qint64 id,
                                             std::stop_token stop, Clock *clock,
                                             std::chrono::milliseconds timeout)
{
    co_await clock->sleep(timeout, stop);
    if (stop.stop_requested() || !model)
        co_return;
    model->resolveSave(id, false);
}

void DrawingEditorModel::resolveSave(qint64 id, bool ok)
{
    // Only the first of the answer and the time-out finds the waiter.
    const std::shared_ptr<SaveWaiter> waiter = m_saveWaiters.take(id);
    if (waiter)
        waiter->resolve(ok);
}

QCoro::Task<> DrawingEditorModel::answerCall(JsonValue id, QString method, JsonArray args)
{
    const QPointer<DrawingEditorModel> self = this;
    const std::shared_ptr<bool> alive = m_alive;
    const CallOutcome outcome = co_await call(method, args);
    if (!*alive || !self)
        co_return;
    m_host->reply(id, outcome);
}
