#include "dailyreport/DcrSyncEngine.h"

#include "api/ClientFixture.h"
#include "api/OdooError.h"
#include "dailyreport/DcrAPI.h"
#include "dailyreport/DcrStore.h"
#include "foundation/SqliteDatabase.h"
#include "support/FakeClock.h"
#include "support/FakeDcrServer.h"
#include "support/LogCapture.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

using Call = FakeDcrServer::Call;

// Built at run time, not a static literal: a double free of its text then shows.
const QString day = QString::fromLatin1("2026-03-09");

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

using ErrorBody = FakeDcrServer::ErrorBody;

// Every failure status a call may meet, and whether it is the server refusing the row.
struct StatusCase
{
    int status;
    bool refusal;
};
const StatusCase statusCases[] = {{400, true},  {401, false}, {403, true}, {404, true},
                                  {408, false}, {409, true},  {422, true}, {429, false},
                                  {500, false}, {502, false}, {503, false}};
const struct
{
    ErrorBody body;
    const char *name;
} errorBodies[] = {{ErrorBody::Error, "error"},
                   {ErrorBody::Message, "message"},
                   {ErrorBody::Html, "html"},
                   {ErrorBody::Empty, "empty"}};

// The server's API with its today and create answers altered by the test: a server
// that answers with another site's or day's report.
class RewritingDcrAPI final : public DcrAPI
{
public:
    explicit RewritingDcrAPI(DcrAPI &inner) : m_inner(inner) {}

    std::function<void(DcrDetailDTO &)> rewrite;

    QCoro::Task<DcrContextResponse> getDcrContext() override { return m_inner.getDcrContext(); }
    QCoro::Task<DcrTodayResponse> getDcrToday(qint64 siteId, const QString &date) override
    {
        return rewritten(m_inner.getDcrToday(siteId, date));
    }
    QCoro::Task<DcrTodayResponse> createDcrDetail(const DcrDetailCreateRequest &request) override
    {
        return rewritten(m_inner.createDcrDetail(request));
    }
    QCoro::Task<DcrLineAddResponse> addDcrLine(const DcrLineAddRequest &request) override
    {
        return m_inner.addDcrLine(request);
    }
    QCoro::Task<DcrLineUpdateResponse> updateDcrLine(const DcrLineUpdateRequest &request) override
    {
        return m_inner.updateDcrLine(request);
    }
    QCoro::Task<DcrPhotoUploadResponse>
    uploadDcrPhoto(const DcrPhotoUploadRequest &request) override
    {
        return m_inner.uploadDcrPhoto(request);
    }

private:
    QCoro::Task<DcrTodayResponse> rewritten(QCoro::Task<DcrTodayResponse> call)
    {
        DcrTodayResponse answer = co_await std::move(call);
        if (rewrite)
            rewrite(answer.detail);
        co_return answer;
    }

    DcrAPI &m_inner;
};

// A store of its own under a temporary home, an engine over the real REST client,
// and the fake server behind both.
class DcrSyncEngineTest : public ::testing::Test, protected SettingsHome
{
protected:
    DcrSyncEngineTest()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        settings.setApiKey(apitest::apiKey);
        server.addSite(12, s("North yard"));
        server.addSite(13, s("South yard"));
        server.addCategory(4, s("Concrete"));
    }

    static QString storePath(const TempHome &home)
    {
        QDir().mkpath(home.dataHome());
        return home.dataHome() + s("/dcr.sqlite");
    }

    void sync() { awaitTask(engine.sync()); }

    // Server calls of the pass other than the reference data.
    QList<Call> pushCalls() const
    {
        QList<Call> calls = server.calls();
        calls.removeAll(Call::Context);
        return calls;
    }

    LocalDcrDetail offlineReport(qint64 siteId = 12)
    {
        LocalDcrDetail detail;
        detail.localId = newId();
        detail.siteId = siteId;
        detail.detailDate = day;
        store.saveDetail(detail);
        return detail;
    }

    // A report the server already holds, known here.
    LocalDcrDetail filedReport(qint64 siteId = 12)
    {
        LocalDcrDetail detail = offlineReport(siteId);
        detail.odooId = server.addReport(siteId, day);
        detail.syncStatus = DcrSyncStatus::synced;
        store.saveDetail(detail);
        return detail;
    }

    LocalDcrLine newLine(const LocalDcrDetail &detail, const QString &title, qint64 sequence = 10)
    {
        LocalDcrLine line;
        line.localId = newId();
        line.detailLocalId = detail.localId;
        line.title = title;
        line.description = s("<p>") + title + s("</p>");
        line.sequence = sequence;
        store.saveLine(line);
        return line;
    }

    LocalDcrPhoto newPhoto(const LocalDcrDetail &detail, const QString &name,
                           const QByteArray &content)
    {
        LocalDcrPhoto photo;
        photo.localId = newId();
        photo.detailLocalId = detail.localId;
        photo.localPath = home.path() + u'/' + name;
        if (!content.isNull()) {
            QFile file(photo.localPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                throw std::runtime_error("cannot write the photo");
        }
        store.savePhoto(photo);
        return photo;
    }

    LocalDcrLine stored(const LocalDcrLine &line)
    {
        return store.line(line.localId).value_or(LocalDcrLine{});
    }
    LocalDcrDetail stored(const LocalDcrDetail &detail)
    {
        return store.detail(detail.localId).value_or(LocalDcrDetail{});
    }
    LocalDcrPhoto stored(const LocalDcrPhoto &photo)
    {
        for (const LocalDcrPhoto &found : store.photos(photo.detailLocalId)) {
            if (found.localId == photo.localId)
                return found;
        }
        return {};
    }

    // A kind of row the pass sends: makes a fresh pending one (returning its local id),
    // reads its sync status, and counts how many of it the server holds.
    struct RowKind
    {
        Call call;
        std::function<QString()> make;
        std::function<QString(const QString &)> status;
        std::function<int(const QString &)> held;
    };

    // For every failure status and body shape: a fresh row whose call fails once with
    // that answer, then a pass against the recovered server. A refusal marks the row
    // "error" with lastError empty and it is never sent; anything else ends the pass
    // with the row pending and lastError set, and the next pass sends it once.
    void expectEveryFailure(const RowKind &row);

    FakeDcrServer server;
    OdooAPIClient client{settings, center};
    OdooDcrAPI api{client};
    FakeClock clock;
    DcrStore store{storePath(home), clock};
    bool online = true;
    DcrSyncEngine engine{api, store, [this] { return online; }};
};

void DcrSyncEngineTest::expectEveryFailure(const RowKind &row)
{
    for (const auto &body : errorBodies) {
        for (const StatusCase &c : statusCases) {
            SCOPED_TRACE(testing::Message() << c.status << " with " << body.name << " body");
            const QString id = row.make();
            server.answerNext(row.call, c.status, body.body, s("Refused by the server"));

            sync();
            EXPECT_EQ(row.status(id), c.refusal ? DcrSyncStatus::error : DcrSyncStatus::pending);
            EXPECT_EQ(engine.lastError().isEmpty(), c.refusal) << engine.lastError().toStdString();
            EXPECT_FALSE(engine.isSyncing());

            sync();
            EXPECT_EQ(engine.lastError(), QString());
            EXPECT_EQ(row.status(id), c.refusal ? DcrSyncStatus::error : DcrSyncStatus::synced);
            EXPECT_EQ(row.held(id), c.refusal ? 0 : 1);
        }
    }
    // What the server took or refused is not sent again.
    const int calls = server.count(row.call);
    sync();
    EXPECT_EQ(server.count(row.call), calls);
    EXPECT_EQ(server.protocolErrors(), QStringList());
}

QByteArray everyByte()
{
    QByteArray bytes;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    }
    return bytes;
}

// The data as decoded by a reader nobody here wrote.
QByteArray pythonDecoded(const QByteArray &base64)
{
    const ToolRun python =
        runTool(s("python3"),
                {s("-c"), s("import base64, sys\n"
                            "sys.stdout.buffer.write(base64.b64decode(sys.stdin.buffer.read(),"
                            " validate=True))")},
                base64);
    if (python.exitCode != 0)
        ADD_FAILURE() << python.errors.toStdString();
    return python.output;
}

TEST_F(DcrSyncEngineTest, AReportItsLinesAndAPhotoMadeOfflineGoOutInOrder)
{
    const LocalDcrDetail report = offlineReport();
    const LocalDcrLine first = newLine(report, s("Formwork"), 10);
    const LocalDcrLine second = newLine(report, s("Rebar"), 20);
    const QByteArray content = everyByte();
    const LocalDcrPhoto photo = newPhoto(report, s("slab.JPG"), content);

    sync();

    EXPECT_EQ(engine.lastError(), QString());
    EXPECT_EQ(pushCalls(),
              (QList<Call>{Call::Today, Call::Create, Call::LineAdd, Call::LineAdd, Call::Photo}));
    ASSERT_EQ(server.reports().size(), 1);
    const qint64 detailId = server.reports().first().id;
    EXPECT_EQ(stored(report).odooId, detailId);
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);

    const QList<QJsonObject> adds = server.bodies(Call::LineAdd);
    ASSERT_EQ(adds.size(), 2);
    EXPECT_EQ(adds[0].value(s("detail_id")).toInteger(), detailId);
    EXPECT_EQ(adds[0].value(s("client_uuid")).toString(), first.localId);
    EXPECT_EQ(adds[1].value(s("detail_id")).toInteger(), detailId);
    EXPECT_EQ(adds[1].value(s("client_uuid")).toString(), second.localId);
    const QList<FakeDcrServer::Line> filed = server.lines(detailId);
    ASSERT_EQ(filed.size(), 2);
    EXPECT_EQ(stored(first).odooId, filed[0].id);
    EXPECT_EQ(stored(first).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(stored(second).odooId, filed[1].id);
    EXPECT_EQ(filed[1].title, s("Rebar"));

    ASSERT_EQ(server.attachments().size(), 1);
    const FakeDcrServer::Attachment attachment = server.attachments().first();
    EXPECT_EQ(attachment.reportId, detailId);
    EXPECT_EQ(attachment.filename, s("slab.JPG"));
    EXPECT_EQ(attachment.mimetype, s("image/jpeg"));
    EXPECT_EQ(attachment.clientUuid, photo.localId);
    EXPECT_FALSE(attachment.data.contains('\n'));
    EXPECT_EQ(pythonDecoded(attachment.data), content);
    EXPECT_EQ(stored(photo).odooAttachmentId, attachment.id);
    EXPECT_EQ(stored(photo).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(server.protocolErrors(), QStringList());

    // Nothing is left to send.
    server.http().clearRequests();
    sync();
    EXPECT_EQ(server.http().requests().size(), 0);
}

TEST(DcrSyncEngineRules, PhotoMimetypeFollowsTheExtension)
{
    const struct
    {
        const char *path;
        const char *type;
    } cases[] = {
        {"/p/a.png", "image/png"},
        {"/p/a.PNG", "image/png"},
        {"/p/a.jpg", "image/jpeg"},
        {"/p/a.JPG", "image/jpeg"},
        {"/p/a.jpeg", "image/jpeg"},
        {"/p/a.heic", "image/heic"},
        {"/p/a.gif", "image/gif"},
        {"/p/a.tiff", "application/octet-stream"},
        {"/p/photo", "application/octet-stream"},
        {"/p/x.jpg/photo", "application/octet-stream"},
        {"/p/a.jpg.tmp", "application/octet-stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DcrSyncEngine::photoMimetype(s(c.path)), s(c.type));
    }
}

template <typename E> std::exception_ptr errorOf(const E &error)
{
    return std::make_exception_ptr(error);
}

std::exception_ptr decodingFailure()
{
    try {
        decodeJsonRecord<DcrSubmitResponse>(R"({"state": false})");
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(DcrSyncEngineRules, RefusalsAreTheServersWordAndClientErrorsButNotRetryableOnes)
{
    const struct
    {
        const char *label;
        std::exception_ptr error;
        bool refusal;
    } cases[] = {
        {"server message", errorOf(OdooError::serverError(s("Title required"))), true},
        {"server message 422", errorOf(OdooError::serverError(s("Title required"), 422)), true},
        {"server message 401", errorOf(OdooError::serverError(s("bad key"), 401)), false},
        {"server message 408", errorOf(OdooError::serverError(s("slow"), 408)), false},
        {"server message 429", errorOf(OdooError::serverError(s("slow down"), 429)), false},
        {"server message 500", errorOf(OdooError::serverError(s("x"), 500)), false},
        {"server message 503", errorOf(OdooError::serverError(s("x"), 503)), false},
        {"400", errorOf(OdooError::httpError(400)), true},
        {"403", errorOf(OdooError::httpError(403)), true},
        {"404", errorOf(OdooError::httpError(404)), true},
        {"409", errorOf(OdooError::httpError(409)), true},
        {"422", errorOf(OdooError::httpError(422)), true},
        {"499", errorOf(OdooError::httpError(499)), true},
        {"401", errorOf(OdooError::httpError(401)), false},
        {"408", errorOf(OdooError::httpError(408)), false},
        {"429", errorOf(OdooError::httpError(429)), false},
        {"500", errorOf(OdooError::httpError(500)), false},
        {"503", errorOf(OdooError::httpError(503)), false},
        {"not configured", errorOf(OdooError::notConfigured()), false},
        {"invalid url", errorOf(OdooError::invalidURL()), false},
        {"invalid response", errorOf(OdooError::invalidResponse()), false},
        {"decoding", decodingFailure(), false},
        {"database", errorOf(SqliteError(5, s("database is locked"))), false},
        {"other", errorOf(std::runtime_error("boom")), false},
        {"none", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DcrSyncEngine::isRefusal(c.error), c.refusal);
    }
}

TEST_F(DcrSyncEngineTest, ALineIsRefusedOnlyByAClientErrorWhateverTheBodySays)
{
    expectEveryFailure({Call::LineAdd,
                        [this] { return newLine(filedReport(), s("Formwork")).localId; },
                        [this](const QString &id) { return store.line(id)->syncStatus; },
                        [this](const QString &id) {
                            int held = 0;
                            for (const FakeDcrServer::Report &report : server.reports()) {
                                for (const FakeDcrServer::Line &line : server.lines(report.id))
                                    held += line.clientUuid == id ? 1 : 0;
                            }
                            return held;
                        }});
}

TEST_F(DcrSyncEngineTest, APhotoIsRefusedOnlyByAClientErrorWhateverTheBodySays)
{
    QHash<QString, QString> reportOf;
    expectEveryFailure({Call::Photo,
                        [&] {
                            const LocalDcrPhoto photo =
                                newPhoto(filedReport(), newId() + s(".jpg"), "jpeg");
                            reportOf.insert(photo.localId, photo.detailLocalId);
                            return photo.localId;
                        },
                        [&](const QString &id) {
                            for (const LocalDcrPhoto &photo : store.photos(reportOf.value(id))) {
                                if (photo.localId == id)
                                    return photo.syncStatus;
                            }
                            return QString();
                        },
                        [this](const QString &id) {
                            const QList<FakeDcrServer::Attachment> all = server.attachments();
                            return int(std::count_if(all.cbegin(), all.cend(), [&](const auto &a) {
                                return a.clientUuid == id;
                            }));
                        }});
}

TEST_F(DcrSyncEngineTest, AReportIsRefusedOnlyByAClientErrorWhateverTheBodySays)
{
    // A site of its own per case: the pass first asks for the day's report of the site.
    QHash<QString, qint64> siteOf;
    qint64 nextSite = 500;
    expectEveryFailure(
        {Call::Create,
         [&] {
             const LocalDcrDetail report = offlineReport(++nextSite);
             siteOf.insert(report.localId, report.siteId);
             return report.localId;
         },
         [this](const QString &id) { return store.detail(id)->syncStatus; },
         [&](const QString &id) { return server.reportCount(siteOf.value(id), day); }});
}

TEST_F(DcrSyncEngineTest, ARefusedLineIsMarkedAndTheNextGoesButARetryableFailureEndsThePass)
{
    const struct
    {
        int status;
        bool refusal;
    } cases[] = {{422, true}, {429, false}, {503, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const LocalDcrDetail report = filedReport();
        const LocalDcrLine first = newLine(report, s("Formwork"), 10);
        const LocalDcrLine second = newLine(report, s("Rebar"), 20);
        const int addsBefore = server.count(Call::LineAdd);
        server.answerNext(Call::LineAdd, c.status);

        sync();

        if (c.refusal) {
            EXPECT_EQ(stored(first).syncStatus, DcrSyncStatus::error);
            EXPECT_EQ(stored(first).odooId, std::nullopt);
            EXPECT_EQ(stored(second).syncStatus, DcrSyncStatus::synced);
            EXPECT_EQ(server.count(Call::LineAdd) - addsBefore, 2);
            EXPECT_EQ(engine.lastError(), QString());
        } else {
            EXPECT_EQ(stored(first).syncStatus, DcrSyncStatus::pending);
            EXPECT_EQ(stored(second).syncStatus, DcrSyncStatus::pending);
            EXPECT_EQ(server.count(Call::LineAdd) - addsBefore, 1);
            EXPECT_NE(engine.lastError(), QString());
            EXPECT_FALSE(DcrSyncEngine::isRefusal(engine.lastErrorValue()));
            // The next pass sends both.
            sync();
            EXPECT_EQ(stored(first).syncStatus, DcrSyncStatus::synced);
            EXPECT_EQ(stored(second).syncStatus, DcrSyncStatus::synced);
            EXPECT_EQ(engine.lastError(), QString());
        }
        EXPECT_FALSE(engine.isSyncing());
    }
}

TEST_F(DcrSyncEngineTest, ARefusedEditIsMarkedAndTheNextEditGoes)
{
    const LocalDcrDetail report = filedReport();
    FakeDcrServer::Line onServer;
    onServer.reportId = *report.odooId;
    onServer.title = s("Old");
    LocalDcrLine first = newLine(report, s("First"));
    LocalDcrLine second = newLine(report, s("Second"));
    first.odooId = server.addLine(onServer);
    second.odooId = server.addLine(onServer);
    store.saveLine(first);
    store.saveLine(second);
    server.answerNext(Call::LineUpdate, 422);

    sync();

    EXPECT_EQ(stored(first).syncStatus, DcrSyncStatus::error);
    EXPECT_EQ(stored(second).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(server.line(*second.odooId)->title, s("Second"));
    ASSERT_EQ(server.bodies(Call::LineUpdate).size(), 1);
    EXPECT_FALSE(server.bodies(Call::LineUpdate).first().contains(s("sequence")));
    EXPECT_TRUE(server.bodies(Call::LineUpdate).first().value(s("category_id")).isNull());
    EXPECT_EQ(engine.lastError(), QString());
}

TEST_F(DcrSyncEngineTest, ALineTheServerAlreadyFiledTakesTheFiledId)
{
    const LocalDcrDetail report = filedReport();
    const LocalDcrLine line = newLine(report, s("Formwork"));
    FakeDcrServer::Line earlier;
    earlier.reportId = *report.odooId;
    earlier.title = line.title;
    earlier.clientUuid = line.localId;
    const qint64 filedId = server.addLine(earlier);
    LogCapture log;

    sync();

    EXPECT_EQ(stored(line).odooId, filedId);
    EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(server.lines(*report.odooId).size(), 1);
    EXPECT_TRUE(log.contains(
        s("DcrSyncEngine: line %1 → Odoo #%2 (already filed)").arg(line.localId).arg(filedId)))
        << log.lines().join(u'\n').toStdString();
}

// The edit step reads its lines after the adds, so the edit goes out in the same pass.
TEST_F(DcrSyncEngineTest, AnEditWhileTheAddTravelsStaysPendingAndGoesAsAnUpdate)
{
    const LocalDcrDetail report = filedReport();
    LocalDcrLine line = newLine(report, s("Formwork"));
    const auto addAnswer = server.holdAnswers(Call::LineAdd);
    const auto updateAnswer = server.holdAnswers(Call::LineUpdate);

    auto pass = engine.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return addAnswer->waiting() == 1; }));
    line.title = s("Formwork, north wall");
    store.saveLine(line);
    addAnswer->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateAnswer->waiting() == 1; }));

    ASSERT_EQ(server.lines(*report.odooId).size(), 1);
    const qint64 lineId = server.lines(*report.odooId).first().id;
    const LocalDcrLine afterAdd = stored(line);
    EXPECT_EQ(afterAdd.odooId, lineId);
    EXPECT_EQ(afterAdd.syncStatus, DcrSyncStatus::pending);
    EXPECT_EQ(afterAdd.title, s("Formwork, north wall"));
    EXPECT_EQ(server.bodies(Call::LineAdd).first().value(s("title")).toString(), s("Formwork"));

    updateAnswer->release();
    awaitTask(std::move(pass));

    EXPECT_EQ(engine.lastError(), QString());
    EXPECT_EQ(server.count(Call::LineAdd), 1);
    ASSERT_EQ(server.bodies(Call::LineUpdate).size(), 1);
    EXPECT_EQ(server.bodies(Call::LineUpdate).first().value(s("line_id")).toInteger(), lineId);
    EXPECT_EQ(server.line(lineId)->title, s("Formwork, north wall"));
    EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::synced);

    // Nothing is sent again.
    sync();
    EXPECT_EQ(server.count(Call::LineAdd), 1);
    EXPECT_EQ(server.count(Call::LineUpdate), 1);
}

TEST_F(DcrSyncEngineTest, OnePassAtATimeAndSyncingShowsIt)
{
    const LocalDcrDetail report = offlineReport();
    const auto latch = server.holdAnswers(Call::Create);
    QSignalSpy syncing(&engine, &DcrSyncEngine::isSyncingChanged);

    auto pass = engine.sync();
    EXPECT_TRUE(engine.isSyncing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }));
    // A second call while the first runs returns at once and starts nothing.
    awaitTask(engine.sync(), 1000);
    EXPECT_TRUE(engine.isSyncing());
    EXPECT_EQ(server.count(Call::Today), 1);
    latch->release();
    awaitTask(std::move(pass));

    EXPECT_FALSE(engine.isSyncing());
    EXPECT_EQ(server.count(Call::Create), 1);
    EXPECT_EQ(server.count(Call::Today), 1);
    ASSERT_EQ(syncing.size(), 2);
    EXPECT_EQ(syncing[0][0].toBool(), true);
    EXPECT_EQ(syncing[1][0].toBool(), false);
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);
}

DcrLineDTO serverLine(qint64 id, const QString &title, qint64 sequence,
                      std::optional<QString> clientUuid = std::nullopt)
{
    DcrLineDTO line;
    line.id = id;
    line.title = title;
    line.description = title.isEmpty() ? std::nullopt : std::optional<QString>(s("<p>srv</p>"));
    line.activityType = s("planned");
    line.categoryId = 4;
    line.sequence = sequence;
    line.clientUuid = std::move(clientUuid);
    return line;
}

TEST_F(DcrSyncEngineTest, MergeLetsTheServerWinOnlyOverLinesWithNothingUnsent)
{
    const LocalDcrDetail report = filedReport();
    const LocalDcrLine unsent = newLine(report, s("Unsent here"), 10);
    LocalDcrLine synced = newLine(report, s("Old title"), 20);
    synced.odooId = 12;
    synced.syncStatus = DcrSyncStatus::synced;
    store.saveLine(synced);
    LocalDcrLine edited = newLine(report, s("Edited here"), 30);
    edited.odooId = 13;
    store.saveLine(edited);
    LocalDcrLine unlisted = newLine(report, s("Not on the server"), 40);
    unlisted.odooId = 14;
    unlisted.syncStatus = DcrSyncStatus::synced;
    store.saveLine(unlisted);

    engine.mergeServerLines({serverLine(11, s("Server's"), 0, unsent.localId),
                             serverLine(15, QString(), 0), serverLine(12, s("New title"), 0),
                             serverLine(13, s("Server's edit"), 5),
                             serverLine(16, s("Filed elsewhere"), 0, s("E-NEW-1"))},
                            report.localId);

    LocalDcrLine expectedUnsent = unsent;
    expectedUnsent.odooId = 11;
    EXPECT_EQ(stored(unsent), expectedUnsent);

    LocalDcrLine expectedSynced = synced;
    expectedSynced.title = s("New title");
    expectedSynced.description = s("<p>srv</p>");
    expectedSynced.activityType = s("planned");
    expectedSynced.categoryId = 4;
    expectedSynced.sequence = 30; // position 2 without a sequence
    EXPECT_EQ(stored(synced), expectedSynced);

    EXPECT_EQ(stored(edited), edited);
    EXPECT_EQ(stored(unlisted), unlisted);

    const QList<LocalDcrLine> all = store.lines(report.localId);
    EXPECT_EQ(all.size(), 6);
    const auto byServerId = [&](qint64 id) {
        for (const LocalDcrLine &line : all) {
            if (line.odooId == id)
                return line;
        }
        return LocalDcrLine{};
    };
    const LocalDcrLine fresh = byServerId(15);
    EXPECT_TRUE(
        QRegularExpression(s("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(fresh.localId)
            .hasMatch())
        << fresh.localId.toStdString();
    EXPECT_EQ(fresh.detailLocalId, report.localId);
    EXPECT_EQ(fresh.description, QString());
    EXPECT_EQ(fresh.sequence, 20);
    EXPECT_EQ(fresh.syncStatus, DcrSyncStatus::synced);
    const LocalDcrLine underUuid = byServerId(16);
    EXPECT_EQ(underUuid.localId, s("E-NEW-1"));
    EXPECT_EQ(underUuid.sequence, 50);
    EXPECT_EQ(underUuid.title, s("Filed elsewhere"));
    EXPECT_EQ(underUuid.syncStatus, DcrSyncStatus::synced);
}

TEST_F(DcrSyncEngineTest, AServerLineUnderAnotherReportsUuidDoesNotOverwriteThatLine)
{
    const LocalDcrDetail mine = filedReport(12);
    const LocalDcrDetail other = filedReport(13);
    LocalDcrLine foreign = newLine(other, s("South wall"));
    foreign.odooId = 70;
    foreign.syncStatus = DcrSyncStatus::synced;
    store.saveLine(foreign);

    // The same uuid twice, too: each gets a line of its own.
    engine.mergeServerLines({serverLine(41, s("Copied"), 10, foreign.localId),
                             serverLine(42, s("Copied again"), 20, foreign.localId)},
                            mine.localId);

    EXPECT_EQ(stored(foreign), foreign);
    const QList<LocalDcrLine> merged = store.lines(mine.localId);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].odooId, 41);
    EXPECT_EQ(merged[1].odooId, 42);
    EXPECT_NE(merged[0].localId, foreign.localId);
    EXPECT_NE(merged[1].localId, foreign.localId);
    EXPECT_NE(merged[0].localId, merged[1].localId);
    EXPECT_EQ(store.lines(other.localId), (QList<LocalDcrLine>{foreign}));
}

TEST_F(DcrSyncEngineTest, ARefusedReportIsMarkedWhileTheOtherReportsLinesGo)
{
    const LocalDcrDetail north = offlineReport(12);
    const LocalDcrDetail south = offlineReport(13);
    const LocalDcrLine northLine = newLine(north, s("Formwork"));
    const LocalDcrLine southLine = newLine(south, s("Rebar"));
    server.answerNext(Call::Create, 422);

    sync();

    EXPECT_EQ(engine.lastError(), QString());
    ASSERT_EQ(server.reports().size(), 1);
    const bool northRefused = stored(north).syncStatus == DcrSyncStatus::error;
    const LocalDcrDetail refused = northRefused ? north : south;
    const LocalDcrDetail filed = northRefused ? south : north;
    EXPECT_EQ(stored(refused).syncStatus, DcrSyncStatus::error);
    EXPECT_EQ(stored(refused).odooId, std::nullopt);
    EXPECT_EQ(stored(filed).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(stored(filed).odooId, server.reports().first().id);
    EXPECT_EQ(stored(northRefused ? southLine : northLine).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(stored(northRefused ? northLine : southLine).syncStatus, DcrSyncStatus::pending);

    // The refused report is not sent again.
    sync();
    EXPECT_EQ(server.count(Call::Create), 2);
    EXPECT_EQ(server.reports().size(), 1);
}

TEST_F(DcrSyncEngineTest, ARefusedReportKeepsTheServersWordsAndIsFiledWhenRetried)
{
    const LocalDcrDetail report = offlineReport();
    const LocalDcrLine line = newLine(report, s("Formwork"));
    server.answerNext(Call::Create, 422, ErrorBody::Error, s("The site is closed"));

    sync();
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::error);
    EXPECT_EQ(engine.detailRefusal(report.localId), s("The site is closed"));

    engine.retryDetail(report.localId);
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::pending);
    EXPECT_EQ(engine.detailRefusal(report.localId), QString());
    sync();
    EXPECT_EQ(engine.lastError(), QString());
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(server.reportCount(12, day), 1);
    EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::synced);

    // Only a refused report is put back: a filed one keeps its state.
    engine.retryDetail(report.localId);
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);
}

TEST_F(DcrSyncEngineTest, AnAnswerForAnotherSiteOrDayIsNotAdopted)
{
    RewritingDcrAPI rewriting(api);
    DcrSyncEngine other(rewriting, store, [this] { return online; });
    const struct
    {
        const char *label;
        std::function<void(DcrDetailDTO &)> rewrite;
    } cases[] = {
        {"another site", [](DcrDetailDTO &detail) { detail.siteId = 13; }},
        {"another day", [](DcrDetailDTO &detail) { detail.detailDate = s("2026-03-10"); }},
        {"no day", [](DcrDetailDTO &detail) { detail.detailDate.clear(); }},
    };
    qint64 site = 40; // one per case: the server files the report of each
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool serverHoldsIt : {true, false}) {
            SCOPED_TRACE(serverHoldsIt ? "today answer" : "create answer");
            ++site;
            if (serverHoldsIt)
                server.addReport(site, day);
            const LocalDcrDetail report = offlineReport(site);
            const LocalDcrLine line = newLine(report, s("Formwork"));
            rewriting.rewrite = c.rewrite;

            awaitTask(other.sync());
            EXPECT_NE(other.lastError(), QString());
            EXPECT_FALSE(DcrSyncEngine::isRefusal(other.lastErrorValue()));
            EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::pending);
            EXPECT_EQ(stored(report).odooId, std::nullopt);
            EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::pending);

            // Today's report for the screen: the local one, not the server's.
            const LocalDcrDetail shown = awaitTask(other.loadOrCreateToday(site, day));
            EXPECT_EQ(shown.localId, report.localId);
            EXPECT_EQ(shown.odooId, std::nullopt);

            // The same answer for the right report is adopted.
            rewriting.rewrite = nullptr;
            awaitTask(other.sync());
            EXPECT_EQ(other.lastError(), QString());
            EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);
            EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::synced);
            EXPECT_EQ(server.reportCount(site, day), 1);
        }
    }
}

TEST_F(DcrSyncEngineTest, LogLinesSayWhatTheServerSaidAndItsStatus)
{
    const LocalDcrDetail report = filedReport();
    newLine(report, s("Formwork"));
    newLine(report, s("Rebar"));
    server.answerNext(Call::LineAdd, 422, ErrorBody::Error, s("Title too long"));
    server.answerNext(Call::LineAdd, 503, ErrorBody::Error, s("Down for maintenance"));
    LogCapture log;

    sync();

    EXPECT_TRUE(log.contains(s("refused: HTTP 422: Title too long")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(s("DcrSyncEngine.sync failed: HTTP 503: Down for maintenance")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(log.contains(s("Please try again")));
}

TEST_F(DcrSyncEngineTest, AReportWhoseCreateAnswerWasLostIsAdoptedNotFiledTwice)
{
    const LocalDcrDetail report = offlineReport();
    const LocalDcrLine line = newLine(report, s("Formwork"));
    server.dropNext(Call::Create, true);

    sync();

    EXPECT_NE(engine.lastError(), QString());
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::pending);
    ASSERT_EQ(server.reportCount(12, day), 1);

    sync();

    EXPECT_EQ(engine.lastError(), QString());
    EXPECT_EQ(server.reportCount(12, day), 1);
    EXPECT_EQ(server.count(Call::Create), 1);
    const qint64 detailId = server.reports().first().id;
    EXPECT_EQ(stored(report).odooId, detailId);
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(server.lines(detailId).size(), 1);
}

TEST_F(DcrSyncEngineTest, AReportTheServerAlreadyHoldsIsAdoptedWithItsLines)
{
    const LocalDcrDetail report = offlineReport();
    const qint64 detailId = server.addReport(12, day, s("submitted"));
    FakeDcrServer::Line theirs;
    theirs.reportId = detailId;
    theirs.title = s("Site walk");
    theirs.sequence = 10;
    server.addLine(theirs);

    sync();

    EXPECT_EQ(server.count(Call::Create), 0);
    EXPECT_EQ(stored(report).odooId, detailId);
    EXPECT_EQ(stored(report).state, s("submitted"));
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::synced);
    ASSERT_EQ(store.lines(report.localId).size(), 1);
    EXPECT_EQ(store.lines(report.localId).first().title, s("Site walk"));
}

TEST_F(DcrSyncEngineTest, AFailedTodayQuestionEndsThePassWithoutACreate)
{
    const LocalDcrDetail report = offlineReport();
    server.answerNext(Call::Today, 503);

    sync();

    EXPECT_NE(engine.lastError(), QString());
    EXPECT_EQ(server.count(Call::Create), 0);
    EXPECT_EQ(stored(report).syncStatus, DcrSyncStatus::pending);
    EXPECT_EQ(server.reports().size(), 0);
}

TEST_F(DcrSyncEngineTest, ATodayLoadDuringAPassWaitsForIt)
{
    const LocalDcrDetail report = offlineReport();
    const auto latch = server.holdAnswers(Call::Create);
    int idle = 0;
    QObject::connect(&engine, &DcrSyncEngine::becameIdle, [&] { ++idle; });

    auto pass = engine.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->waiting() == 1; }));
    auto load = engine.loadOrCreateToday(12, day);
    QTest::qWait(100);
    EXPECT_EQ(server.count(Call::Today), 1); // the pass's own question only
    EXPECT_TRUE(engine.isBusy());
    latch->release();
    awaitTask(std::move(pass));
    const LocalDcrDetail shown = awaitTask(std::move(load));

    EXPECT_EQ(server.reportCount(12, day), 1);
    const qint64 detailId = server.reports().first().id;
    EXPECT_EQ(shown.localId, report.localId);
    EXPECT_EQ(shown.odooId, detailId);
    EXPECT_EQ(stored(report).odooId, detailId);
    EXPECT_FALSE(engine.isBusy());
    EXPECT_EQ(idle, 1);
}

TEST_F(DcrSyncEngineTest, OfflineNothingIsSentAndTodayIsALocalDraft)
{
    const LocalDcrDetail filed = filedReport(13);
    newLine(filed, s("Formwork"));
    server.answerNext(Call::LineAdd, 503);
    sync();
    const QString failure = engine.lastError();
    ASSERT_NE(failure, QString());

    online = false;
    server.http().clearRequests();
    QSignalSpy syncing(&engine, &DcrSyncEngine::isSyncingChanged);
    QSignalSpy errors(&engine, &DcrSyncEngine::lastErrorChanged);
    sync();
    EXPECT_FALSE(engine.isSyncing());
    EXPECT_EQ(syncing.size(), 0);
    EXPECT_EQ(errors.size(), 0);
    EXPECT_EQ(engine.lastError(), failure);

    const LocalDcrDetail draft = awaitTask(engine.loadOrCreateToday(12, day));
    EXPECT_FALSE(draft.localId.isEmpty());
    EXPECT_EQ(draft.odooId, std::nullopt);
    EXPECT_EQ(draft.siteId, 12);
    EXPECT_EQ(draft.detailDate, day);
    EXPECT_EQ(draft.state, s("draft"));
    EXPECT_EQ(draft.syncStatus, DcrSyncStatus::pending);
    EXPECT_EQ(store.detailForDate(day, 12), draft);
    EXPECT_EQ(awaitTask(engine.loadOrCreateToday(12, day)), draft);
    EXPECT_EQ(server.http().requests().size(), 0);
}

TEST_F(DcrSyncEngineTest, TodayOnlineTakesTheServersReportUnderTheLocalId)
{
    const LocalDcrDetail report = offlineReport();
    const LocalDcrLine mine = newLine(report, s("Formwork"));
    const qint64 detailId = server.addReport(12, day, s("submitted"));
    FakeDcrServer::Line theirs;
    theirs.reportId = detailId;
    theirs.title = s("Site walk");
    theirs.sequence = 20;
    const qint64 theirsId = server.addLine(theirs);

    const LocalDcrDetail shown = awaitTask(engine.loadOrCreateToday(12, day));

    LocalDcrDetail expected = report;
    expected.odooId = detailId;
    expected.state = s("submitted");
    expected.syncStatus = DcrSyncStatus::synced;
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(stored(report), expected);
    const QList<LocalDcrLine> lines = store.lines(report.localId);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], mine);
    EXPECT_EQ(lines[1].odooId, theirsId);

    // Not filed a second time by the next pass; the local line goes under the id.
    sync();
    EXPECT_EQ(server.count(Call::Create), 0);
    EXPECT_EQ(server.lines(detailId).size(), 2);
}

TEST_F(DcrSyncEngineTest, TodayWithoutAnAnswerIsTheLocalReportOrANewDraft)
{
    server.answerNext(Call::Today, 503, 2);
    const LocalDcrDetail drafted = awaitTask(engine.loadOrCreateToday(12, day));
    EXPECT_EQ(drafted.odooId, std::nullopt);
    EXPECT_EQ(drafted.syncStatus, DcrSyncStatus::pending);
    EXPECT_EQ(store.detailForDate(day, 12), drafted);
    EXPECT_EQ(awaitTask(engine.loadOrCreateToday(12, day)), drafted);
    EXPECT_EQ(server.count(Call::Today), 2);
}

TEST_F(DcrSyncEngineTest, ReferenceDataIsFetchedWhenMissingOrOlderThanFourHours)
{
    sync();
    EXPECT_EQ(server.count(Call::Context), 1);
    EXPECT_EQ(store.allSites().size(), 2);
    EXPECT_EQ(store.allCategories().size(), 1);

    clock.advance(std::chrono::seconds(14400));
    sync();
    EXPECT_EQ(server.count(Call::Context), 1) << "exactly four hours old";

    clock.advance(std::chrono::seconds(1));
    sync();
    EXPECT_EQ(server.count(Call::Context), 2);

    store.database().executeScript(s("UPDATE ref_sites SET cached_at = 'junk'"));
    sync();
    EXPECT_EQ(server.count(Call::Context), 3) << "unreadable stamp";
}

TEST_F(DcrSyncEngineTest, AFailedReferenceDataCallDoesNotEndThePass)
{
    const LocalDcrDetail report = filedReport();
    const LocalDcrLine line = newLine(report, s("Formwork"));
    server.answerNext(Call::Context, 503);
    LogCapture log;

    sync();

    EXPECT_EQ(engine.lastError(), QString());
    EXPECT_EQ(stored(line).syncStatus, DcrSyncStatus::synced);
    EXPECT_TRUE(log.contains(s("DcrSyncEngine: ref data refresh failed: ")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(store.allSites().size(), 0);

    sync();
    EXPECT_EQ(server.count(Call::Context), 2);
    EXPECT_EQ(store.allSites().size(), 2);
}

TEST_F(DcrSyncEngineTest, AMissingPhotoFileIsSkippedAndTheOthersGo)
{
    const LocalDcrDetail report = filedReport();
    const LocalDcrPhoto missing = newPhoto(report, s("gone.jpg"), QByteArray());
    const LocalDcrPhoto present = newPhoto(report, s("here.png"), QByteArray("png bytes"));
    LogCapture log;

    sync();

    EXPECT_EQ(engine.lastError(), QString());
    EXPECT_EQ(stored(missing).syncStatus, DcrSyncStatus::pending);
    EXPECT_EQ(stored(present).syncStatus, DcrSyncStatus::synced);
    ASSERT_EQ(server.attachments().size(), 1);
    EXPECT_EQ(server.attachments().first().mimetype, s("image/png"));
    EXPECT_TRUE(log.contains(s("DcrSyncEngine: photo file missing at ") + missing.localPath));

    // Tried again on every pass.
    sync();
    EXPECT_EQ(server.attachments().size(), 1);
    EXPECT_EQ(stored(missing).syncStatus, DcrSyncStatus::pending);
}

TEST_F(DcrSyncEngineTest, ARefusedPhotoIsMarkedAndGoesAgainWhenRetried)
{
    const LocalDcrDetail report = filedReport();
    const LocalDcrPhoto refused = newPhoto(report, s("a.jpg"), QByteArray("first"));
    const LocalDcrPhoto next = newPhoto(report, s("b.jpg"), QByteArray("second"));
    server.answerNext(Call::Photo, 422);

    sync();
    EXPECT_EQ(stored(refused).syncStatus, DcrSyncStatus::error);
    EXPECT_EQ(stored(next).syncStatus, DcrSyncStatus::synced);

    sync();
    EXPECT_EQ(server.attachments().size(), 1);

    engine.retryPhoto(refused.localId);
    EXPECT_EQ(stored(refused).syncStatus, DcrSyncStatus::pending);
    sync();
    EXPECT_EQ(stored(refused).syncStatus, DcrSyncStatus::synced);
    EXPECT_EQ(server.attachments().size(), 2);
}

TEST_F(DcrSyncEngineTest, LogLinesCarryNoPhotoDataOrBodies)
{
    const LocalDcrDetail report = filedReport();
    const QByteArray content = QByteArray("secret-site-photo-").repeated(20);
    const QString base64 = QString::fromLatin1(content.toBase64());
    newPhoto(report, s("a.jpg"), content);
    newPhoto(report, s("b.jpg"), content);
    newPhoto(report, s("c.jpg"), content);
    server.answerNext(Call::Photo, 422, 1, s("Photo too large"));
    server.answerNext(Call::Photo, 503, 1);
    LogCapture log;

    sync();
    sync();

    const QStringList lines = log.lines();
    EXPECT_TRUE(log.contains(s("refused: ")));
    EXPECT_TRUE(log.contains(s("DcrSyncEngine.sync failed: ")));
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(base64.left(24))) << line.toStdString();
        EXPECT_FALSE(line.contains(s("secret-site-photo"))) << line.toStdString();
        EXPECT_FALSE(line.contains(s("\"data\""))) << line.toStdString();
    }
}

} // namespace
