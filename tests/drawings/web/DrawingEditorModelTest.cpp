// The model behind a sheet window, over a small page (fixtures/calls/DrawingEditor) that
// issues the calls a test asks for and keeps what the model sends it, with the real
// markup outbox in a temporary home talking to a fake drawings server.
#include "drawings/viewer/DrawingEditorModel.h"

#include "api/OdooAPIClient.h"
#include "drawings/DrawingsServerFolder.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/MarkupOutboxHub.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "drawings/viewer/DrawingEditorHost.h"
#include "foundation/Sha256.h"
#include "history/DesktopFileManager.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/DrawingEditorTestWindow.h"
#include "support/FakeClock.h"
#include "support/FakeDrawingsServer.h"
#include "support/FileManagerStandIn.h"
#include "support/InProcessSheetPage.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace std::chrono_literals;

void PrintTo(const DrawingEditorModel::Phase &phase, std::ostream *out)
{
    static const char *const kinds[] = {"preparing", "ready", "failed"};
    *out << kinds[int(phase.kind)] << ' ' << phase.message.toStdString();
}

void PrintTo(const CallError &error, std::ostream *out)
{
    *out << error.status << ' ' << error.message.toStdString();
}

namespace {

const QString modelFixtures = QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/web/fixtures");
const QString modelPageFolder = modelFixtures + QStringLiteral("/calls/DrawingEditor");
const QString modelSheetPdf = modelFixtures + QStringLiteral("/host/sheet.pdf");

JsonValue json(const char *text)
{
    return JsonValue::parse(QByteArray(text));
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        spinEvents(5);
    }
    return true;
}

// Answers the alerts the model shows, in order, by the text of a button, and keeps
// what each alert said.
class AlertAnswers
{
public:
    explicit AlertAnswers(QStringList buttons) : m_buttons(std::move(buttons))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    QStringList shown; // message texts, one per alert
    QList<Qt::WindowModality> modality;

private:
    void answer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible() || m_seen.contains(box))
                continue;
            m_seen.append(box);
            shown.append(box->text());
            modality.append(box->windowModality());
            if (m_buttons.isEmpty())
                continue; // left open
            const QString wanted = m_buttons.takeFirst();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(u'&') == wanted) {
                    button->click();
                    break;
                }
            }
        }
    }

    QStringList m_buttons;
    QList<QPointer<QMessageBox>> m_seen;
    QTimer m_timer;
};

class DrawingEditorModelTest : public ::testing::Test, public SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("main"));
        defaults.set(SettingsKeys::connectedUserName, s("ana"));
        settings.setApiKey(s("secret-key"));
        server.setApiKey(s("secret-key"));
        ASSERT_TRUE(copies.isValid());
    }

    void TearDown() override { EXPECT_TRUE(server.protocolErrors().isEmpty()); }

    DrawingEditorModel::Services services()
    {
        DrawingEditorModel::Services services;
        services.settings = &settings;
        services.outboxes = hub.get();
        services.isConnected = [this] { return connected; };
        services.clock = &clock;
        services.networkAccess = &network;
        services.makeClient = [this] {
            return std::make_unique<OdooAPIClient>(settings, center, &network);
        };
        services.openSheet = [this](const DrawingSheet &sheet) { opened.append(sheet); };
        services.reveal = [this](const QString &path) { revealed.append(path); };
        services.sheetCopies = copies.path();
        services.pageFolder = modelPageFolder;
        services.makePage = inProcessSheetPage;
        return services;
    }

    static DrawingEditorModel::Sheet offlineSheet(qint64 id)
    {
        DrawingEditorModel::Sheet sheet;
        sheet.id = id;
        sheet.documentNumber = s("A-101");
        sheet.sheetNo = s("2");
        sheet.revision = s("C");
        sheet.title = s("Ground floor plan");
        sheet.offlineFile = modelSheetPdf;
        return sheet;
    }

    // The record of a sheet whose file on the server is `file`.
    static DrawingSheet onlineRecord(qint64 id, const QByteArray &file = "%PDF-1.7")
    {
        DrawingSheet record;
        record.sheetRevisionId = id;
        record.documentNumber = s("A-101");
        record.sha256 = sha256Hex(file);
        record.size = file.size();
        record.downloadUrl = s("/files/sheet-%1.pdf").arg(id);
        record.viewerPath = s("/viewer/%1").arg(id);
        return record;
    }

    // A model whose page is in a shown window, started and ready for calls.
    std::unique_ptr<DrawingEditorModel> open(DrawingEditorModel::Sheet sheet)
    {
        auto model = std::make_unique<DrawingEditorModel>(std::move(sheet), services());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(webViewOf(*model, window.get()));
        window->resize(600, 400);
        window->show();
        model->start();
        EXPECT_TRUE(waitUntil([&] {
            return model->phase() == DrawingEditorModel::Phase::ready() &&
                   evaluate(*model, s("window.received.some(function (m) {"
                                      " return m.type === 'start'; })"))
                       .toBool();
        })) << "the page did not start";
        return model;
    }

    QVariant evaluate(DrawingEditorModel &model, const QString &script)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        webViewOf(model)->page()->runJavaScript(
            script, [result](const QVariant &value) { *result = value; });
        const QDeadlineTimer deadline(10000);
        while (!*result && !deadline.hasExpired())
            spinEvents(5);
        return result->value_or(QVariant());
    }

    JsonValue pageJson(DrawingEditorModel &model, const QString &expression)
    {
        const QString text = evaluate(model, s("JSON.stringify(%1)").arg(expression)).toString();
        return text.isEmpty() ? JsonValue() : JsonValue::parse(text.toUtf8());
    }

    // The page's call, once issued; its id names the reply.
    QString startCall(DrawingEditorModel &model, const QString &method, const JsonArray &args = {})
    {
        return evaluate(model,
                        s("callApp(%1, %2)").arg(JsonValue(method).text(), JsonValue(args).text()))
            .toString();
    }

    // The model's whole reply to the call `id`, once it came.
    JsonObject replyTo(DrawingEditorModel &model, const QString &id)
    {
        const QString reply = s("window.replies[%1]").arg(JsonValue(id).text());
        EXPECT_TRUE(waitUntil([&] { return evaluate(model, s("!!") + reply).toBool(); }, 15000))
            << "no reply to call " << id.toStdString();
        const JsonValue value = pageJson(model, reply);
        return value.object() ? *value.object() : JsonObject();
    }

    // The page's call and the model's whole reply to it.
    JsonObject call(DrawingEditorModel &model, const QString &method, const JsonArray &args = {})
    {
        return replyTo(model, startCall(model, method, args));
    }

    static JsonValue result(const JsonObject &reply)
    {
        EXPECT_EQ(reply.value(s("ok")), JsonValue(true)) << JsonValue(reply).text().toStdString();
        return reply.value(s("result"));
    }

    static CallError error(const JsonObject &reply)
    {
        EXPECT_EQ(reply.value(s("ok")), JsonValue(false)) << JsonValue(reply).text().toStdString();
        const JsonValue failure = reply.value(s("error"));
        const JsonObject fields = failure.object() ? *failure.object() : JsonObject();
        const JsonValue message = fields.value(s("message"));
        return {message.string() ? *message.string() : QString(),
                fields.value(s("status")).intValue().value_or(-1)};
    }

    QString databasePath() const { return databasePath(server); }

    static QString databasePath(const FakeDrawingsServer &at)
    {
        return DrawingsServerFolder::path(at.url().toString(), s("main")) + s("/markups.sqlite");
    }

    // What the sqlite3 CLI prints for `sql` on the server's markup database.
    QString sqlite(const QString &sql) const { return sqlite(server, sql); }

    static QString sqlite(const FakeDrawingsServer &at, const QString &sql)
    {
        const ToolRun run = runTool(s("sqlite3"), {databasePath(at), sql});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return QString::fromUtf8(run.output).trimmed();
    }

    int requestsTo(const QString &path)
    {
        int count = 0;
        for (const FakeServer::Request &request : server.http().requests())
            count += request.path == path;
        return count;
    }

    FakeDrawingsServer server;
    FakeClock clock;
    QNetworkAccessManager network;
    std::unique_ptr<MarkupOutboxHub> hub = MarkupOutboxHub::overHttp(settings, clock, network);
    QTemporaryDir copies;
    bool connected = true;
    QList<DrawingSheet> opened;
    QStringList revealed;
    std::unique_ptr<QWidget> window;
};

// The sheet's file: the kept copy when it is there, else a download of the server's
// file into a copy of this model's own, else nothing to show.
TEST_F(DrawingEditorModelTest, SheetFileIsTheOfflineCopyElseADownload)
{
    server.http().on("GET", s("/files/sheet-31.pdf"), [](const FakeServer::Request &) {
        FakeServer::Response pdf;
        pdf.body = "%PDF-1.7 server copy";
        pdf.contentType = "application/pdf";
        return pdf;
    });
    const QString noFile = s("This sheet has no file to show.");
    const QString mismatch =
        s("The downloaded file didn't match its fingerprint, so it wasn't kept.");
    const DrawingSheet served = onlineRecord(31, "%PDF-1.7 server copy");
    DrawingSheet withoutHash = served;
    withoutHash.sha256.clear();
    const DrawingSheet tampered = onlineRecord(31, "%PDF-1.7 the file it should be");
    DrawingSheet wrongSize = served;
    wrongSize.size += 1;

    struct Row
    {
        const char *name;
        QString offlineFile;
        std::optional<DrawingSheet> online;
        bool downloads;
        QString failure; // empty: ready
    };
    const Row rows[] = {
        {"offline copy present", modelSheetPdf, served, false, {}},
        {"offline copy gone, online record", copies.path() + s("/gone.pdf"), served, true, {}},
        {"online record only", {}, served, true, {}},
        {"online record without a hash", {}, withoutHash, false, noFile},
        {"download that is not the described file", {}, tampered, true, mismatch},
        {"download of another size", {}, wrongSize, true, mismatch},
        {"neither", copies.path() + s("/gone.pdf"), std::nullopt, false, noFile},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.http().clearRequests();
        DrawingEditorModel::Sheet sheet = offlineSheet(31);
        sheet.offlineFile = row.offlineFile;
        sheet.online = row.online;
        DrawingEditorModel model(sheet, services());
        model.start();
        ASSERT_TRUE(waitUntil(
            [&] { return model.phase().kind != DrawingEditorModel::Phase::Kind::preparing; }));
        EXPECT_EQ(requestsTo(s("/files/sheet-31.pdf")), row.downloads ? 1 : 0);
        if (!row.failure.isEmpty()) {
            EXPECT_EQ(model.phase(), DrawingEditorModel::Phase::failed(row.failure));
            // A copy that failed its check is gone at once, not when the window goes.
            EXPECT_TRUE(QDir(copies.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
            continue;
        }
        EXPECT_EQ(model.phase(), DrawingEditorModel::Phase::ready());
        if (!row.downloads) {
            EXPECT_EQ(model.sheetFile(), modelSheetPdf);
            continue;
        }
        EXPECT_TRUE(QRegularExpression(s("^orvelo-sheet-31-[0-9a-f-]{36}\\.pdf$"))
                        .match(QFileInfo(model.sheetFile()).fileName())
                        .hasMatch())
            << model.sheetFile().toStdString();
        EXPECT_EQ(QFileInfo(model.sheetFile()).absolutePath(), QDir(copies.path()).absolutePath());
        QFile file(model.sheetFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.7 server copy"));
    }
    // Every model removed its copy when it went; the kept copy is untouched.
    EXPECT_TRUE(QDir(copies.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFile::exists(modelSheetPdf));
}

TEST_F(DrawingEditorModelTest, StartRunsOnePreparationAndTryAgainDownloadsAFreshCopy)
{
    server.http().on("GET", s("/files/sheet-32.pdf"), [](const FakeServer::Request &) {
        FakeServer::Response pdf;
        pdf.body = "%PDF-1.7";
        pdf.contentType = "application/pdf";
        return pdf;
    });
    DrawingEditorModel::Sheet sheet = offlineSheet(32);
    sheet.offlineFile.clear();
    sheet.online = onlineRecord(32);
    auto model = open(sheet);
    ASSERT_EQ(requestsTo(s("/files/sheet-32.pdf")), 1);
    const QString first = model->sheetFile();
    EXPECT_TRUE(QFile::exists(first));

    // Twice in a row is one preparation; while ready, nothing.
    model->start();
    model->start();
    spinEvents(200);
    EXPECT_EQ(requestsTo(s("/files/sheet-32.pdf")), 1);

    // The page fails; "Try again" prepares anew, into a new name, and the old copy goes.
    evaluate(*model, s("fail('The page broke.')"));
    ASSERT_TRUE(waitUntil(
        [&] { return model->phase() == DrawingEditorModel::Phase::failed(s("The page broke.")); }));
    model->start();
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == DrawingEditorModel::Phase::ready(); }));
    EXPECT_EQ(requestsTo(s("/files/sheet-32.pdf")), 2);
    EXPECT_NE(model->sheetFile(), first);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(model->sheetFile()));

    // The new preparation's poll is the only one.
    EXPECT_TRUE(waitUntil([&] { return clock.sleeperCount() == 1; }));

    const QString second = model->sheetFile();
    model.reset();
    EXPECT_FALSE(QFile::exists(second));
}

TEST_F(DrawingEditorModelTest, DownloadedCopiesStayPrivateAndGoWithTheModel)
{
    server.http().on("GET", s("/files/sheet-42.pdf"), [](const FakeServer::Request &) {
        FakeServer::Response pdf;
        pdf.body = "%PDF-1.7";
        pdf.contentType = "application/pdf";
        return pdf;
    });
    DrawingEditorModel::Sheet sheet = offlineSheet(42);
    sheet.offlineFile.clear();
    sheet.online = onlineRecord(42);

    // Without a folder of the caller's, the process's own private one.
    DrawingEditorModel::Services own = services();
    own.sheetCopies.clear();
    {
        DrawingEditorModel model(sheet, own);
        model.start();
        ASSERT_TRUE(waitUntil([&] { return model.phase() == DrawingEditorModel::Phase::ready(); }));
        const QFileInfo folder(QFileInfo(model.sheetFile()).absolutePath());
        EXPECT_EQ(folder.absoluteFilePath(),
                  QFileInfo(DrawingEditorModel::privateSheetCopies()).absoluteFilePath());
        EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_EQ(folder.permissions() &
                      (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
    }
    EXPECT_TRUE(QDir(DrawingEditorModel::privateSheetCopies()).isEmpty());

    // A model released while its copy is on the way leaves nothing behind.
    server.http().hold("GET", s("/files/sheet-42.pdf"));
    auto model = std::make_unique<DrawingEditorModel>(sheet, services());
    model->start();
    ASSERT_TRUE(waitUntil([&] { return server.http().heldCount() == 1; }));
    model.reset();
    server.http().releaseAll();
    spinEvents(300);
    EXPECT_TRUE(QDir(copies.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(copies.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

TEST_F(DrawingEditorModelTest, MissingEditorFilesFailThePreparation)
{
    DrawingEditorModel::Services without = services();
    without.pageFolder = copies.path() + s("/no-editor");
    DrawingEditorModel model(offlineSheet(33), without);
    model.start();
    ASSERT_TRUE(waitUntil(
        [&] { return model.phase().kind != DrawingEditorModel::Phase::Kind::preparing; }));
    EXPECT_EQ(model.phase(), DrawingEditorModel::Phase::failed(
                                 s("The drawing editor is missing from this build of the app.")));
}

TEST_F(DrawingEditorModelTest, WithoutAnOutboxTheSheetIsReadOnly)
{
    defaults.set(SettingsKeys::odooUrl, QString()); // nobody signed in
    auto model = open(offlineSheet(34));
    EXPECT_EQ(model->outbox(), nullptr);
    EXPECT_EQ(model->problem(), s("Markups can't be kept on this computer, so they can't be saved. "
                                  "The sheet opens read-only."));
    const JsonValue loaded = result(call(*model, s("markups.load")));
    EXPECT_EQ(loaded.object()->value(s("context")).object()->value(s("can_mark")),
              JsonValue(false));
    EXPECT_EQ(error(call(*model, s("markups.save"), {JsonValue(), JsonArray()})),
              (CallError{*model->problem(), 400}));
    EXPECT_EQ(error(call(*model, s("comments.add"), {JsonValue(), s("m1"), s("Hi")})),
              (CallError{*model->problem(), 400}));
    EXPECT_EQ(error(call(*model, s("nope"))), (CallError{s("The app does not know nope."), 404}));
    awaitTask(model->syncNow());
    EXPECT_EQ(model->waiting(), 0);
    EXPECT_TRUE(server.http().requests().isEmpty());
}

TEST_F(DrawingEditorModelTest, SyncNowWhileOneRunsReturnsAtOnce)
{
    auto model = open(offlineSheet(35));
    model->outbox()->record(35,
                            {EditorMarkupOp::create(s("m1"), JsonObject{{s("type"), s("rect")}})});
    const std::shared_ptr<FakeServer::Latch> latch = server.stallPushes();

    QCoro::Task<> first = model->syncNow();
    ASSERT_TRUE(waitUntil([&] { return latch->waiting() == 1; }));
    EXPECT_TRUE(model->syncing());
    QCoro::Task<> second = model->syncNow();
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(first.isReady());

    latch->release();
    awaitTask(std::move(first));
    EXPECT_FALSE(model->syncing());
    EXPECT_EQ(server.pushBodies().size(), 1);
    EXPECT_EQ(model->waiting(), 0);
}

TEST_F(DrawingEditorModelTest, PutOffBatchMeansOfflineWhileTheNetworkIsUp)
{
    // No poll while the clock moves past the back-off.
    DrawingEditorModel::Services quiet = services();
    quiet.pollInterval = 24h;
    auto model = std::make_unique<DrawingEditorModel>(offlineSheet(36), quiet);
    model->outbox()->record(36,
                            {EditorMarkupOp::create(s("m1"), JsonObject{{s("type"), s("rect")}})});
    server.failNext(FakeDrawingsServer::Fault::ServerError, 1, FakeDrawingsServer::Calls::Push);
    awaitTask(model->syncNow());
    EXPECT_TRUE(model->offline());
    EXPECT_EQ(model->waiting(), 1);

    // Once the op's back-off has passed, the next sync gets through.
    clock.advance(10min);
    awaitTask(model->syncNow());
    EXPECT_FALSE(model->offline());
    EXPECT_EQ(model->waiting(), 0);

    connected = false;
    awaitTask(model->syncNow());
    EXPECT_TRUE(model->offline());
}

// The footer speaks for the whole server's queue, not only the open sheet's.
TEST_F(DrawingEditorModelTest, FooterCountsEveryQueuedChangeOfTheServer)
{
    DrawingEditorModel model(offlineSheet(60), services());
    MarkupOutbox &outbox = *model.outbox();
    outbox.record(60, {EditorMarkupOp::create(s("m1"), JsonObject{{s("type"), s("rect")}})});
    MarkupOp held;
    held.seq = outbox.store().nextSeq();
    held.sheetRevisionId = 61;
    held.uuid = s("other-sheet");
    held.kind = MarkupOpKind::Update;
    held.object = JsonObject{{s("type"), s("line")}};
    held.baseVersion = 3;
    held.state = MarkupOpState::Conflict;
    outbox.store().putOps({held});

    awaitTask(model.refreshFooter());
    EXPECT_EQ(model.waiting(), 2);
    ASSERT_EQ(model.decisions().size(), 1);
    EXPECT_EQ(model.decisions()[0].uuid, s("other-sheet"));

    // A decision is applied, then the queue goes out.
    awaitTask(model.decide(model.decisions()[0], MarkupDecision::Dismiss));
    EXPECT_TRUE(model.decisions().isEmpty());
    EXPECT_EQ(model.waiting(), 0);
    EXPECT_TRUE(server.markup(60, s("m1")).has_value());
}

TEST_F(DrawingEditorModelTest, EverySyncEndsWithAMarkupsEventNamingWhatVanished)
{
    const QString kept = server.addMarkup(37, JsonObject{{s("type"), s("rect")}});
    const QString gone = server.addMarkup(37, JsonObject{{s("type"), s("ellipse")}});
    auto model = open(offlineSheet(37));
    const JsonValue loaded = result(call(*model, s("markups.load")));
    ASSERT_EQ(loaded.object()->value(s("markups")).array()->size(), 2);

    server.deleteMarkup(37, gone);
    awaitTask(model->syncNow());
    awaitTask(model->syncNow()); // nothing new: an event all the same
    ASSERT_TRUE(
        waitUntil([&] { return pageJson(*model, s("markupEvents()")).array()->size() == 2; }));
    const JsonArray events = *pageJson(*model, s("markupEvents()")).array();
    EXPECT_EQ(events[0].object()->value(s("deleted")), JsonValue(JsonArray{gone}));
    EXPECT_EQ(events[1].object()->value(s("deleted")), JsonValue(JsonArray{}));
    ASSERT_EQ(events[0].object()->value(s("changed")).array()->size(), 1);
    EXPECT_EQ(events[0].object()->value(s("changed")).array()->at(0).object()->value(s("id")),
              JsonValue(kept));
}

TEST_F(DrawingEditorModelTest, PollingSyncsWhileOnlineAndEndsWithTheModel)
{
    auto model = open(offlineSheet(38));
    const int before = server.pullCount();
    ASSERT_EQ(clock.sleeperCount(), 1);

    clock.advance(19s);
    spinEvents(100);
    EXPECT_EQ(server.pullCount(), before);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return server.pullCount() == before + 1 && !model->syncing(); }));

    // Offline, a poll does not synchronise.
    connected = false;
    clock.advance(20s);
    spinEvents(200);
    EXPECT_EQ(server.pullCount(), before + 1);

    QPointer<DrawingEditorModel> watched = model.get();
    model.reset();
    EXPECT_TRUE(watched.isNull());
    ASSERT_TRUE(waitUntil([&] { return clock.sleeperCount() == 0; }));
    connected = true;
    clock.advance(60s);
    spinEvents(100);
    EXPECT_EQ(server.pullCount(), before + 1);
}

TEST_F(DrawingEditorModelTest, ClosingWithUnsavedMarkupsAsksFirst)
{
    struct Row
    {
        const char *name;
        const char *pageAnswers; // "ok", "fail" or "never"
        QStringList buttons;
        bool mayClose;
        QStringList alerts;
    };
    const QString ask = s("Save your markups?");
    const QString notSaved = s("Some markups weren't saved");
    const Row rows[] = {
        {"save, the page saves", "ok", {s("Save")}, true, {ask}},
        {"save, the page fails", "fail", {s("Save"), s("OK")}, false, {ask, notSaved}},
        {"save, the page never answers", "never", {s("Save"), s("OK")}, false, {ask, notSaved}},
        {"don't save", "ok", {s("Don't Save")}, true, {ask}},
        {"cancel", "ok", {s("Cancel")}, false, {ask}},
    };
    DrawingEditorModel::Services quick = services();
    quick.saveTimeout = 50ms;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto model = std::make_unique<DrawingEditorModel>(offlineSheet(39), quick);
        QWidget shownWindow;
        auto *layout = new QVBoxLayout(&shownWindow);
        layout->addWidget(webViewOf(*model, &shownWindow));
        shownWindow.show();
        model->start();
        ASSERT_TRUE(
            waitUntil([&] { return evaluate(*model, s("window.received.length > 0")).toBool(); }));

        // Nothing unsaved: no question.
        EXPECT_TRUE(awaitTask(model->confirmClosing()));

        evaluate(*model, s("window.saveAnswer = '%1'; setDirty(true)").arg(s(row.pageAnswers)));
        ASSERT_TRUE(waitUntil([&] { return model->dirty(); }));
        AlertAnswers answers(row.buttons);
        QCoro::Task<bool> closing = model->confirmClosing();
        if (s(row.pageAnswers) == u"never") {
            ASSERT_TRUE(waitUntil(
                [&] { return evaluate(*model, s("window.saveRequests.length")).toInt() == 1; }));
            clock.advance(50ms);
        }
        EXPECT_EQ(awaitTask(std::move(closing)), row.mayClose);
        EXPECT_EQ(answers.shown, row.alerts);
        for (Qt::WindowModality modality : answers.modality)
            EXPECT_EQ(modality, Qt::WindowModal);
    }
}

TEST_F(DrawingEditorModelTest, LateSaveAnswerAndSecondCloseChangeNothing)
{
    DrawingEditorModel::Services quick = services();
    quick.saveTimeout = 50ms;
    DrawingEditorModel model(offlineSheet(40), quick);
    QWidget shownWindow;
    auto *layout = new QVBoxLayout(&shownWindow);
    layout->addWidget(webViewOf(model, &shownWindow));
    shownWindow.show();
    model.start();
    ASSERT_TRUE(
        waitUntil([&] { return evaluate(model, s("window.received.length > 0")).toBool(); }));
    evaluate(model, s("window.saveAnswer = 'never'; setDirty(true)"));
    ASSERT_TRUE(waitUntil([&] { return model.dirty(); }));

    // The first request times out; its answer then comes late.
    QCoro::Task<bool> timedOut = model.askPageToSave();
    clock.advance(50ms);
    EXPECT_FALSE(awaitTask(std::move(timedOut)));

    QCoro::Task<bool> waiting = model.askPageToSave();
    evaluate(model, s("answerSave(1, true)"));
    spinEvents(200);
    EXPECT_FALSE(waiting.isReady()) << "the late answer of request 1 resolved request 2";
    evaluate(model, s("answerSave(2, true)"));
    EXPECT_TRUE(awaitTask(std::move(waiting)));

    // A second close while the first one asks: refused at once, one alert, one request.
    AlertAnswers answers({});
    QCoro::Task<bool> first = model.confirmClosing();
    ASSERT_TRUE(waitUntil([&] { return answers.shown.size() == 1; }));
    QCoro::Task<bool> second = model.confirmClosing();
    ASSERT_TRUE(second.isReady());
    EXPECT_FALSE(awaitTask(std::move(second)));
    spinEvents(200);
    EXPECT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(evaluate(model, s("window.saveRequests.length")).toInt(), 2);
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            box->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(awaitTask(std::move(first)));
}

TEST_F(DrawingEditorModelTest, WindowGoneWhileAskingKeepsTheSheetOpen)
{
    DrawingEditorModel model(offlineSheet(43), services());
    auto shownWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(shownWindow.get());
    layout->addWidget(webViewOf(model, shownWindow.get()));
    shownWindow->show();
    model.start();
    ASSERT_TRUE(
        waitUntil([&] { return evaluate(model, s("window.received.length > 0")).toBool(); }));
    evaluate(model, s("setDirty(true)"));
    ASSERT_TRUE(waitUntil([&] { return model.dirty(); }));

    AlertAnswers answers({}); // nobody answers
    QCoro::Task<bool> closing = model.confirmClosing();
    ASSERT_TRUE(waitUntil([&] { return answers.shown.size() == 1; }));
    shownWindow.reset();
    ASSERT_TRUE(closing.isReady()) << "the question outlived its window";
    EXPECT_FALSE(awaitTask(std::move(closing)));
}

TEST_F(DrawingEditorModelTest, AlertsWithoutAWindowAreApplicationModal)
{
    DrawingEditorModel model(offlineSheet(41), services());
    model.start(); // the page in a view outside any shown window
    ASSERT_TRUE(
        waitUntil([&] { return evaluate(model, s("window.received.length > 0")).toBool(); }));
    evaluate(model, s("setDirty(true)"));
    ASSERT_TRUE(waitUntil([&] { return model.dirty(); }));
    AlertAnswers answers({s("Cancel")});
    EXPECT_FALSE(awaitTask(model.confirmClosing()));
    EXPECT_EQ(answers.modality, QList<Qt::WindowModality>{Qt::ApplicationModal});
}

// markups.load against the server's screen and the cache beside the outbox.
TEST_F(DrawingEditorModelTest, LoadTakesTheScreenFromTheServerElseFromTheCache)
{
    const auto context = [this](DrawingEditorModel &model) {
        const JsonValue loaded = result(call(model, s("markups.load")));
        return loaded.object() ? *loaded.object()->value(s("context")).object() : JsonObject();
    };
    const JsonObject built = *json(R"({"document_number": "A-101", "sheet_no": "2",
        "revision_code": "C", "document_title": "Ground floor plan",
        "url": "orvelo-drawing://app/sheet.pdf", "thumbnails": false})")
                                  .object();
    const auto builtFor = [&built](qint64 id, JsonObject extra) {
        JsonObject expected = built;
        expected.insert(s("sheet_revision_id"), id);
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            expected.insert(it.key(), it.value());
        return expected;
    };

    // Online, 404 and nothing cached: the sheet's own context, offline.
    {
        auto model = open(offlineSheet(51));
        EXPECT_EQ(context(*model), builtFor(51, {{s("can_mark"), false}}));
        EXPECT_TRUE(model->offline());
    }
    // A screen without a user: nobody to mark up as.
    server.setScreen(52, *json(R"({"can_mark": true, "layers": [1]})").object());
    {
        auto model = open(offlineSheet(52));
        EXPECT_EQ(JsonValue(context(*model)), json(R"({"can_mark": false, "layers": [1],
            "url": "orvelo-drawing://app/sheet.pdf", "thumbnails": false})"));
        EXPECT_FALSE(model->offline());
    }
    // The server's screen with its user, cached.
    const JsonObject screen =
        *json(R"({"can_mark": true, "user_id": 7, "user_name": "Ana", "zoom": 2})").object();
    server.setScreen(53, screen);
    JsonObject online;
    {
        auto model = open(offlineSheet(53));
        online = context(*model);
        JsonObject expected = screen;
        expected.insert(s("url"), s("orvelo-drawing://app/sheet.pdf"));
        expected.insert(s("thumbnails"), false);
        EXPECT_EQ(online, expected);
        EXPECT_FALSE(model->offline());
    }
    EXPECT_EQ(JsonValue::parse(
                  sqlite(s("SELECT value FROM markup_meta WHERE key = 'screen:53'")).toUtf8()),
              JsonValue(screen));
    EXPECT_EQ(sqlite(s("SELECT key || '=' || value FROM markup_meta WHERE key IN "
                       "('user_id', 'user_name', 'user_for') ORDER BY key")),
              s("user_for=ana\nuser_id=7\nuser_name=Ana"));

    // Offline: the same context from the cache.
    connected = false;
    {
        auto model = open(offlineSheet(53));
        EXPECT_EQ(context(*model), online);
        EXPECT_TRUE(model->offline());
    }
    // A sheet never loaded online, with the user cached from another sheet.
    {
        auto model = open(offlineSheet(54));
        EXPECT_EQ(context(*model), builtFor(54, {{s("can_mark"), true}, {s("user_id"), 7}}));
    }
    // Another user signed in on the same server: nothing cached counts for them.
    defaults.set(SettingsKeys::connectedUserName, s("bob"));
    {
        auto model = open(offlineSheet(53));
        const JsonObject theirs = context(*model);
        EXPECT_EQ(theirs, builtFor(53, {{s("can_mark"), false}}));
        EXPECT_FALSE(theirs.contains(s("user_id")));
    }
    EXPECT_TRUE(requestsTo(s("/api/v1/doc_control/sheet/54/screen")) == 0);
}

TEST_F(DrawingEditorModelTest, RequestPassesThePagesCallsToTheDrawingsApi)
{
    server.http().on("GET", s("/api/v1/doc_control/echo"),
                     FakeServer::Response::json(R"({"echo": true})"));
    server.http().on("POST", s("/api/v1/doc_control/empty"), FakeServer::Response::json("", 204));
    server.http().on("GET", s("/api/v1/doc_control/boom"),
                     FakeServer::Response::json(R"({"message": "Broken here"})", 500));
    FakeServer::Response gateway;
    gateway.status = 502;
    gateway.contentType = "text/plain";
    server.http().on("GET", s("/api/v1/doc_control/gateway"), gateway);
    auto model = open(offlineSheet(55));
    server.http().clearRequests();

    struct Row
    {
        const char *args;
        std::optional<JsonValue> result;
        CallError error;
    };
    const Row rows[] = {
        {R"(["get", "/echo"])", std::nullopt, {s("Not allowed."), 405}},
        {R"(["GET", "/echo?x=1"])", std::nullopt, {s("Not a drawing API path."), 400}},
        {R"(["GET", "/echo", {"query": {"n": 5, "f": 2.5, "t": true, "no": false, "s": "a b",
            "arr": [1], "obj": {}, "nul": null}}])",
         json(R"({"echo": true})"),
         {}},
        {R"(["POST", "/empty", {"body": {"a": 1}}])", JsonValue(), {}},
        {R"(["GET", "/boom"])", std::nullopt, {s("Broken here"), 500}},
        {R"(["GET", "/gateway"])", std::nullopt, {s("The server answered 502."), 502}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        const JsonObject reply = call(*model, s("request"), *json(row.args).array());
        if (row.result)
            EXPECT_EQ(result(reply), *row.result);
        else
            EXPECT_EQ(error(reply), row.error);
    }

    const QList<FakeServer::Request> requests = server.http().requests();
    ASSERT_EQ(requests.size(), 4) << "a refused call reached the server";
    const QUrlQuery query = requests[0].query;
    EXPECT_EQ(query.queryItemValue(s("n")), s("5"));
    EXPECT_EQ(query.queryItemValue(s("f")), s("2.5"));
    EXPECT_EQ(query.queryItemValue(s("t")), s("1"));
    EXPECT_EQ(query.queryItemValue(s("no")), s("0"));
    EXPECT_EQ(query.queryItemValue(s("s"), QUrl::FullyDecoded), s("a b"));
    for (const char *dropped : {"arr", "obj", "nul"})
        EXPECT_FALSE(query.hasQueryItem(s(dropped))) << dropped;
    EXPECT_EQ(requests[0].headers.value("authorization"), QByteArray("Bearer secret-key"));
    EXPECT_EQ(JsonValue::parse(requests[1].body), json(R"({"a": 1})"));
}

TEST_F(DrawingEditorModelTest, OpenSheetOpensWhatTheServerDescribes)
{
    server.setSheetRecord(77, json(R"({"name": "not a sheet"})"));
    server.setSheetRecord(78, json(R"({"sheet_revision_id": 78, "document_number": "S-201",
        "sheet_no": "", "revision": "B", "title": "Sections", "sha256": "ff",
        "size": 10, "updated_at": "", "download_url": "/files/78", "viewer_path": "/v/78"})"));
    auto model = open(offlineSheet(56));

    EXPECT_EQ(error(call(*model, s("openSheet"), {2.5})), (CallError{s("No sheet."), 400}));
    EXPECT_EQ(error(call(*model, s("openSheet"))), (CallError{s("No sheet."), 400}));
    EXPECT_EQ(error(call(*model, s("openSheet"), {77})),
              (CallError{s("That sheet can't be opened right now."), 200}));
    EXPECT_EQ(error(call(*model, s("openSheet"), {79})),
              (CallError{s("Sheet revision not found"), 404}));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(result(call(*model, s("openSheet"), {78})), JsonValue());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].sheetRevisionId, 78);
    EXPECT_EQ(opened[0].title, s("Sections"));
}

TEST_F(DrawingEditorModelTest, SavingOfflineQueuesTheChanges)
{
    auto model = open(offlineSheet(57));
    result(call(*model, s("markups.load")));
    connected = false;
    server.http().clearRequests();
    const JsonValue saved = result(
        call(*model, s("markups.save"),
             {JsonValue(), *json(R"([{"op": "create", "uuid": "m1", "object": {"type": "rect"}},
                                {"op": "create", "uuid": "m2", "object": {"type": "line"}}])")
                                .array()}));
    ASSERT_TRUE(saved.array());
    ASSERT_EQ(saved.array()->size(), 2);
    for (const JsonValue &item : *saved.array())
        EXPECT_EQ(item.object()->value(s("status")), JsonValue(s("queued")))
            << item.text().toStdString();
    EXPECT_TRUE(model->offline());
    EXPECT_EQ(model->waiting(), 2);
    EXPECT_TRUE(server.http().requests().isEmpty());
    EXPECT_EQ(sqlite(s("SELECT count(*) FROM markup_op WHERE sheet_revision_id = 57")), s("2"));

    // Back online, the next comment goes out with what waited.
    connected = true;
    const JsonValue comment =
        result(call(*model, s("comments.add"), {JsonValue(), s("m1"), s("Check this")}));
    EXPECT_EQ(comment.object()->value(s("status")), JsonValue(s("ok")));
    EXPECT_FALSE(model->offline());
    EXPECT_EQ(model->waiting(), 0);
    EXPECT_EQ(server.comments(57, s("m1")), QStringList{s("Check this")});
}

TEST_F(DrawingEditorModelTest, RecordingFailureIsRefusedAndLeavesTheFooter)
{
    auto model = open(offlineSheet(58));
    // One op the footer has not been told about yet.
    model->outbox()->record(58,
                            {EditorMarkupOp::create(s("m0"), JsonObject{{s("type"), s("rect")}})});
    sqlite(s("CREATE TRIGGER refuse BEFORE INSERT ON markup_op "
             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
    LogCapture log;
    const CallError refused = error(
        call(*model, s("markups.save"),
             {JsonValue(),
              *json(R"([{"op": "create", "uuid": "m1", "object": {"type": "rect"}}])").array()}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.message.startsWith(s("The markups could not be saved on this computer: ")))
        << refused.message.toStdString();
    // The database's own words stay in the log; the user reads what kind of failure it was.
    EXPECT_TRUE(refused.message.endsWith(s("The local database could not be read or written.")))
        << refused.message.toStdString();
    EXPECT_TRUE(log.contains(s("Recording markups failed:")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(model->waiting(), 0);
}

// Two servers with the same sheet id on each, each signed in to as its own user; a
// window opened on the first stays bound to it across a switch to the second.
class DrawingEditorModelSwitchTest : public DrawingEditorModelTest
{
protected:
    void SetUp() override
    {
        DrawingEditorModelTest::SetUp();
        other.setApiKey(s("other-key"));
        server.setScreen(60,
                         *json(R"({"can_mark": true, "user_id": 7, "user_name": "Ana"})").object());
        other.setScreen(60,
                        *json(R"({"can_mark": true, "user_id": 9, "user_name": "Bob"})").object());
        // Bob's cache on the other server, from a window he had open there.
        signInToOther();
        {
            auto model = open(offlineSheet(60));
            result(call(*model, s("markups.load")));
        }
        other.http().clearRequests();
        signInToFirst();
    }

    void TearDown() override
    {
        DrawingEditorModelTest::TearDown();
        EXPECT_TRUE(other.protocolErrors().isEmpty());
    }

    void signInToFirst()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::connectedUserName, s("ana"));
        settings.setApiKey(s("secret-key"));
    }

    void signInToOther()
    {
        defaults.set(SettingsKeys::odooUrl, other.url().toString());
        defaults.set(SettingsKeys::connectedUserName, s("bob"));
        settings.setApiKey(s("other-key"));
    }

    // Everything a server's markup database keeps: cache entries, queue and rows.
    static QString contents(const FakeDrawingsServer &at)
    {
        return sqlite(at, s("SELECT 'meta', * FROM markup_meta ORDER BY key;"
                            "SELECT 'op', * FROM markup_op ORDER BY seq;"
                            "SELECT 'row', * FROM markup_local ORDER BY uuid;"));
    }

    JsonObject loadedContext(DrawingEditorModel &model)
    {
        const JsonValue loaded = result(call(model, s("markups.load")));
        const JsonObject *answer = loaded.object();
        const JsonValue context = answer ? answer->value(s("context")) : JsonValue();
        return context.object() ? *context.object() : JsonObject();
    }

    int requestsTo(FakeDrawingsServer &at, const QString &path)
    {
        int count = 0;
        for (const FakeServer::Request &request : at.http().requests())
            count += request.path == path;
        return count;
    }

    FakeDrawingsServer other;
};

TEST_F(DrawingEditorModelSwitchTest, AServerSwitchWithAWindowOpenRefusesItsCallsUntilSwitchedBack)
{
    server.setSheetRecord(78, json(R"({"sheet_revision_id": 78, "document_number": "S-201",
        "sheet_no": "", "revision": "B", "title": "Sections", "sha256": "ff",
        "size": 10, "updated_at": "", "download_url": "/files/78", "viewer_path": "/v/78"})"));
    other.setSheetRecord(78, json(R"({"sheet_revision_id": 78, "document_number": "X-1",
        "sheet_no": "", "revision": "A", "title": "Not yours", "sha256": "ee",
        "size": 10, "updated_at": "", "download_url": "/files/78", "viewer_path": "/v/78"})"));
    server.http().on("GET", s("/api/v1/doc_control/echo"), FakeServer::Response::json("{}"));
    other.http().on("GET", s("/api/v1/doc_control/echo"), FakeServer::Response::json("{}"));
    FakeServer::Response file;
    file.body = "%PDF-1.7 linked";
    file.contentType = "application/pdf";
    other.http().on("GET", s("/exports/1"), file);

    auto model = open(offlineSheet(60));
    EXPECT_EQ(loadedContext(*model).value(s("user_id")), JsonValue(7));
    // Ana's change waits in the first server's queue.
    connected = false;
    result(
        call(*model, s("markups.save"),
             {JsonValue(),
              *json(R"([{"op": "create", "uuid": "m1", "object": {"type": "rect"}}])").array()}));
    connected = true;
    const QString firstBefore = contents(server);
    const QString otherBefore = contents(other);

    signInToOther();
    // Another window or the drawings section makes the other server's outbox current.
    ASSERT_NE(hub->current(), model->outbox());
    server.http().clearRequests();
    other.http().clearRequests();

    const CallError otherServer{
        s("This sheet is from another server than the one you're signed in to now. "
          "Close it, or sign in to its server again."),
        400};
    struct Row
    {
        const char *method;
        JsonArray args;
        CallError refused;
    };
    const Row rows[] = {
        {"markups.load", {}, otherServer},
        {"markups.save",
         {JsonValue(), *json(R"([{"op": "create", "uuid": "m2", "object": {}}])").array()},
         otherServer},
        {"comments.add", {JsonValue(), s("m1"), s("From the wrong account")}, otherServer},
        {"request", {s("GET"), s("/echo")}, otherServer},
        {"openSheet", {78}, otherServer},
        {"openUrl",
         {other.url().toString() + s("/exports/1")},
         {s("Only files from your Orvelo server can be opened."), 400}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(error(call(*model, s(row.method), row.args)), row.refused);
    }
    awaitTask(model->syncNow());
    awaitTask(model->refreshFooter());
    // Bob is nobody on the first server: Ana's queued change is not held as his.
    EXPECT_TRUE(model->decisions().isEmpty());

    EXPECT_TRUE(server.http().requests().isEmpty());
    EXPECT_TRUE(other.http().requests().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(contents(server), firstBefore);
    EXPECT_EQ(contents(other), otherBefore);

    // Back on the window's own server, as its own user, it works again.
    signInToFirst();
    const JsonObject context = loadedContext(*model);
    EXPECT_EQ(context.value(s("user_id")), JsonValue(7));
    EXPECT_EQ(context.value(s("can_mark")), JsonValue(true));
    EXPECT_EQ(result(call(*model, s("openSheet"), {78})), JsonValue());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].title, s("Sections"));
    EXPECT_EQ(server.markups(60).size(), 1) << "the queued change was not pushed";
    EXPECT_EQ(sqlite(s("SELECT count(*) FROM markup_op")), s("0"));
    EXPECT_TRUE(other.http().requests().isEmpty());
    EXPECT_EQ(contents(other), otherBefore);
}

TEST_F(DrawingEditorModelSwitchTest, ASwitchWhileACallIsAnsweredKeepsItsAnswerOffTheOtherServer)
{
    server.setSheetRecord(78, json(R"({"sheet_revision_id": 78, "document_number": "S-201",
        "sheet_no": "", "revision": "B", "title": "Sections", "sha256": "ff",
        "size": 10, "updated_at": "", "download_url": "/files/78", "viewer_path": "/v/78"})"));
    auto model = open(offlineSheet(60));
    const QString otherBefore = contents(other);

    server.http().hold("GET", s("/api/v1/doc_control/sheet/60/screen"));
    server.http().hold("GET", s("/api/v1/doc_control/sheet/78"));
    const QString load = startCall(*model, s("markups.load"));
    const QString openOther = startCall(*model, s("openSheet"), {78});
    ASSERT_TRUE(waitUntil([this] { return server.http().heldCount() == 2; }));
    signInToOther();
    server.http().releaseAll();

    // The first server's screen is shown, but not as Bob's, and nobody here can mark
    // it up as Ana now.
    const JsonValue loaded = result(replyTo(*model, load));
    const JsonObject context = *loaded.object()->value(s("context")).object();
    EXPECT_EQ(context.value(s("can_mark")), JsonValue(false));
    EXPECT_EQ(context.value(s("user_id")), JsonValue(7));
    EXPECT_EQ(error(replyTo(*model, openOther)).status, 400);
    EXPECT_TRUE(opened.isEmpty()) << "a sheet of the first server opened on the other";
    EXPECT_EQ(contents(other), otherBefore);
    EXPECT_TRUE(other.http().requests().isEmpty());
}

class DrawingEditorModelDownloadTest : public DrawingEditorModelTest
{
protected:
    void SetUp() override
    {
        DrawingEditorModelTest::SetUp();
        QFile dirs(home.configHome() + s("/user-dirs.dirs"));
        ASSERT_TRUE(QDir().mkpath(home.configHome()));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
        dirs.close();
        ASSERT_TRUE(QDir().mkpath(home.path() + s("/Fetched")));
        ASSERT_TRUE(fileManager.start()) << fileManager.errorString().toStdString();
    }

    DrawingEditorModel::Services services()
    {
        DrawingEditorModel::Services real = DrawingEditorModelTest::services();
        real.reveal = &DesktopFileManager::revealFile;
        return real;
    }

    FileManagerStandIn fileManager;
};

TEST_F(DrawingEditorModelDownloadTest, LinkedFilesLandInDownloadsAndAreShown)
{
    FakeServer::Response file;
    file.body = "%PDF-1.7 linked";
    file.contentType = "application/pdf";
    file.headers.append(
        {QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"a:b.pdf\"")});
    server.http().on("GET", s("/exports/1"), file);
    DrawingEditorModel model(offlineSheet(59), services());
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == DrawingEditorModel::Phase::ready(); }));
    ASSERT_TRUE(
        waitUntil([&] { return evaluate(model, s("window.received.length > 0")).toBool(); }));
    const QString base = server.url().toString();

    EXPECT_EQ(result(call(model, s("openUrl"), {base + s("/exports/1")})), JsonValue());
    const QString stored = home.path() + s("/Fetched/a-b.pdf");
    ASSERT_TRUE(QFile::exists(stored));
    ASSERT_TRUE(fileManager.waitForCalls(1));
    EXPECT_EQ(fileManager.uris(), QStringList{QUrl::fromLocalFile(stored).toString()});
    const QList<FakeServer::Request> requests = server.http().requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().headers.value("authorization"), QByteArray("Bearer secret-key"));

    const int before = int(server.http().requests().size());
    EXPECT_EQ(error(call(model, s("openUrl"), {base + s("/exports/missing")})),
              (CallError{s("The file could not be downloaded."), 400}));
    const CallError refused{s("Only files from your Orvelo server can be opened."), 400};
    EXPECT_EQ(error(call(model, s("openUrl"), {s("http://files.example.com/exports/1")})), refused);
    EXPECT_EQ(error(call(model, s("openUrl"), {s("/exports/1")})), refused);
    defaults.set(SettingsKeys::odooUrl, QString());
    EXPECT_EQ(error(call(model, s("openUrl"), {base + s("/exports/1")})), refused);
    EXPECT_EQ(server.http().requests().size(), before + 1);
    EXPECT_EQ(QDir(home.path() + s("/Fetched")).entryList(QDir::Files | QDir::Hidden),
              QStringList{s("a-b.pdf")});
}

} // namespace
