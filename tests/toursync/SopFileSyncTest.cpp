#include "toursync/SopFileSync.h"

#include "api/ClientFixture.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "api/WhoAmIResponse.h"
#include "foundation/Sha256.h"
#include "support/FakeClock.h"
#include "support/SettingsHome.h"
#include "toursync/FileUploader.h"
#include "toursync/SopUploadProgress.h"
#include "toursync/SyncUploadStore.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using apitest::Outcome;
using apitest::outcomeOf;

namespace {

const QString whoAmIPath = QStringLiteral("/api/v1/orvelo_capture/whoami");
const QString beginPath = QStringLiteral("/api/v1/orvelo_capture/sync/files/begin");
const QString uploadId = QStringLiteral("up-1");
const QString chunkPath = QStringLiteral("/api/v1/orvelo_capture/sync/files/") + uploadId;
const QString toursPath = QStringLiteral("/api/v1/orvelo_capture/recorded_tour");

const QByteArray takesTours =
    R"({"sync": {"files": {"file_refs": ["attachment", "recorded_tour"]}}})";
const QByteArray tourCreated = R"({"tour_id": 42, "step_count": 2})";
const QByteArray uploadOpened =
    R"({"status": "uploading", "upload_id": "up-1", "next_offset": 0, "chunk_bytes": 0})";
const QByteArray alreadyFiled =
    R"({"status": "complete", "upload_id": "up-1", "next_offset": 0, "chunk_bytes": 0})";

QByteArray png(const char *content)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + content;
}

QByteArray jpeg(const char *content)
{
    return QByteArray("\xFF\xD8\xFF", 3) + content;
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

RecordedTourStep step(std::optional<QString> group, std::optional<QString> screenshot,
                      std::optional<QString> report = std::nullopt)
{
    RecordedTourStep s;
    s.name = QStringLiteral("Click %1").arg(group.value_or(QStringLiteral("-")));
    s.screenshotGroup = std::move(group);
    s.screenshotB64 = std::move(screenshot);
    s.reportImageB64 = std::move(report);
    return s;
}

// A tour whose steps each carry one screenshot, grouped under "<name><n>".
RecordedTourCreateRequest tour(const char *name, int shots)
{
    RecordedTourCreateRequest body;
    body.name = QString::fromLatin1(name);
    for (int n = 1; n <= shots; ++n) {
        const QByteArray group = name + QByteArray::number(n);
        body.steps.append(step(QString::fromLatin1(group), base64(png(group.constData()))));
    }
    return body;
}

QString fingerprintOf(const char *group)
{
    return sha256Hex(png(group));
}

QJsonObject bodyOf(const FakeServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

class SopFileSyncTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, QStringLiteral("prod"));
        settings.setApiKey(apitest::apiKey);

        server.on("GET", whoAmIPath, FakeServer::Response::json(takesTours));
        server.on("POST", beginPath, [this](const FakeServer::Request &request) {
            const QString name = bodyOf(request).value(u"name").toString();
            events.append(QStringLiteral("begin ") + name);
            return beginAnswers.value(name.section(u'.', 0, 0),
                                      FakeServer::Response::json(uploadOpened));
        });
        server.on("PUT", chunkPath, FakeServer::Response::json(R"({"status": "complete"})"));
        server.on("POST", toursPath, [this](const FakeServer::Request &request) {
            events.append(QStringLiteral("save ") + bodyOf(request).value(u"name").toString());
            return saveAnswers.isEmpty() ? FakeServer::Response::json(tourCreated)
                                         : saveAnswers.takeFirst();
        });
        QObject::connect(&progress, &SopUploadProgress::changed, [this](const QString &tourId) {
            shown.append(progress.text(tourId).value_or(QStringLiteral("cleared")));
        });
    }

    SopFileSync::Dependencies dependencies()
    {
        return {uploader, [this] { return client.request<WhoAmIResponse>(whoAmIPath, "GET"); },
                [this] {
                    return defaults.object(SettingsKeys::odooUrl).toString() + u'|' +
                           defaults.object(SettingsKeys::odooDb).toString();
                },
                clock, &progress};
    }

    // The caller's create call, noting when its answer is back.
    SopFileSync::SaveCall create()
    {
        return [this](RecordedTourCreateRequest staged) -> QCoro::Task<RecordedTourCreateResponse> {
            QCoro::Task<RecordedTourCreateResponse> call = client.createRecordedTour(staged);
            RecordedTourCreateResponse answer = co_await std::move(call);
            events.append(QStringLiteral("returned ") + staged.name);
            co_return answer;
        };
    }

    Outcome<RecordedTourCreateResponse> save(const QString &tourId,
                                             const RecordedTourCreateRequest &body)
    {
        return outcomeOf(front.save(tourId, body, create()));
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    int eventsStartingWith(const QString &prefix) const
    {
        int count = 0;
        for (const QString &event : events)
            count += event.startsWith(prefix) ? 1 : 0;
        return count;
    }

    // Whether the tour's files are still in the queue for its next save.
    bool queued(const QString &tourId) const { return uploader->progress(tourId).has_value(); }

    FakeServer server;
    OdooAPIClient client{settings, center};
    std::shared_ptr<SyncUploadStore> store =
        std::make_shared<SyncUploadStore>(home.path() + QStringLiteral("/sync-uploads"));
    std::shared_ptr<FileUploader> uploader = std::make_shared<FileUploader>(client, store);
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    SopUploadProgress progress;
    SopFileSync front{dependencies()};

    // Answers of the begin call by the file's base name; the rest open an upload.
    QHash<QString, FakeServer::Response> beginAnswers;
    // Answers of the create call in turn; then it creates.
    QList<FakeServer::Response> saveAnswers;
    QStringList events;
    QStringList shown; // what the progress model showed, in order
};

TEST_F(SopFileSyncTest, WhetherTheServerTakesFingerprintsAndHowLongThatAnswerIsKept)
{
    const struct
    {
        const char *name;
        std::optional<FakeServer::Response> answer; // none: no answer at all
        bool takes;
        bool kept;
    } cases[] = {
        {"recorded tours listed", FakeServer::Response::json(takesTours), true, true},
        {"other kinds only",
         FakeServer::Response::json(R"({"sync": {"files": {"file_refs": ["Recorded_Tour"]}}})"),
         false, true},
        {"no sync block", FakeServer::Response::json(R"({"version": 3})"), false, true},
        {"server error", FakeServer::Response::json(R"({"error": "boom"})", 500), false, true},
        {"undecodable answer", FakeServer::Response::json("<html></html>"), false, true},
        {"no answer", std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        if (c.answer) {
            server.on("GET", whoAmIPath, *c.answer);
        } else {
            server.hold("GET", whoAmIPath);
            client.setTimeout(300ms);
        }
        SopFileSync fresh{dependencies()};

        EXPECT_EQ(awaitTask(fresh.readsFingerprints()), c.takes);
        EXPECT_GE(requestsTo(whoAmIPath), 1);
        clock->advance(899s);
        EXPECT_EQ(awaitTask(fresh.readsFingerprints()), c.takes);
        if (c.kept)
            EXPECT_EQ(requestsTo(whoAmIPath), 1);
        else
            EXPECT_GE(requestsTo(whoAmIPath), 2);

        server.stopHolding();
        client.setTimeout(OdooAPIClient::defaultTimeout);
    }
}

TEST_F(SopFileSyncTest, AnAnswerHoldsNineHundredSecondsForItsServerAndDatabase)
{
    EXPECT_TRUE(awaitTask(front.readsFingerprints()));
    clock->advance(899s);
    EXPECT_TRUE(awaitTask(front.readsFingerprints()));
    EXPECT_EQ(requestsTo(whoAmIPath), 1);

    clock->advance(1s);
    EXPECT_TRUE(awaitTask(front.readsFingerprints()));
    EXPECT_EQ(requestsTo(whoAmIPath), 2);

    // Another database of the same server may run another version.
    server.clearRoutes();
    server.on("GET", whoAmIPath, FakeServer::Response::json(R"({"version": 3})"));
    defaults.set(SettingsKeys::odooDb, QStringLiteral("staging"));
    EXPECT_FALSE(awaitTask(front.readsFingerprints()));
    EXPECT_FALSE(awaitTask(front.readsFingerprints()));
    EXPECT_EQ(requestsTo(whoAmIPath), 3);
}

TEST_F(SopFileSyncTest, StagingReplacesEveryDecodableImageByItsFingerprintOnce)
{
    const QByteArray shotA = png("shot a");
    const QByteArray reportA = jpeg("report a");
    const QByteArray third = png("third row");
    const QByteArray thirdReport = jpeg("third report");
    const QByteArray fifthReport = png("fifth report");
    // A lenient decoder would skip the space and read "hello".
    const QString notStrictBase64 = QStringLiteral("aGVs bG8=");

    RecordedTourCreateRequest body;
    body.name = QStringLiteral("Invoice run");
    body.steps = {
        step(QStringLiteral("shot-a"), base64(shotA), base64(reportA)),
        step(std::nullopt, std::nullopt),
        step(std::nullopt, base64(third), base64(thirdReport)),
        step(QStringLiteral("shot-a"), base64(shotA)),
        step(QString(), notStrictBase64, base64(fifthReport)),
    };
    body.steps[1].displayType = RecordedTourStep::sectionDisplayType;

    const SopFileSync::Staged staged = awaitTask(front.stageSteps(body));

    const QStringList expected = {sha256Hex(shotA), sha256Hex(reportA), sha256Hex(third),
                                  sha256Hex(thirdReport), sha256Hex(fifthReport)};
    EXPECT_EQ(staged.fingerprints, expected);
    const QStringList names = {QStringLiteral("shot-a.png"), QStringLiteral("shot-a-report.jpg"),
                               QStringLiteral("step-3.png"), QStringLiteral("step-3-report.jpg"),
                               QStringLiteral("step-5-report.png")};
    for (int i = 0; i < expected.size(); ++i) {
        const std::optional<SyncFileEntry> entry = uploader->entry(expected[i]);
        ASSERT_TRUE(entry) << names[i].toStdString();
        EXPECT_EQ(entry->name, names[i]);
        EXPECT_TRUE(store->hasBlob(expected[i])) << names[i].toStdString();
    }

    const QList<RecordedTourStep> &steps = staged.request.steps;
    ASSERT_EQ(steps.size(), 5);
    EXPECT_EQ(staged.request.name, body.name);
    EXPECT_EQ(steps[0].screenshotSha256, sha256Hex(shotA));
    EXPECT_EQ(steps[0].reportImageSha256, sha256Hex(reportA));
    EXPECT_FALSE(steps[0].screenshotB64);
    EXPECT_FALSE(steps[0].reportImageB64);
    EXPECT_EQ(steps[1].displayType, RecordedTourStep::sectionDisplayType);
    EXPECT_FALSE(steps[1].screenshotSha256);
    EXPECT_EQ(steps[2].screenshotSha256, sha256Hex(third));
    EXPECT_EQ(steps[3].screenshotSha256, sha256Hex(shotA));
    EXPECT_EQ(steps[3].name, body.steps[3].name);
    EXPECT_EQ(steps[4].screenshotB64, notStrictBase64);
    EXPECT_FALSE(steps[4].screenshotSha256);
    EXPECT_EQ(steps[4].reportImageSha256, sha256Hex(fifthReport));
}

TEST_F(SopFileSyncTest, SaveSendsTheFilesFirstThenTheBodyWithFingerprints)
{
    const Outcome<RecordedTourCreateResponse> saved = save(QStringLiteral("t1"), tour("a", 2));
    ASSERT_TRUE(saved.value) << saved.description().toStdString();
    EXPECT_EQ(saved.value->tourId, 42);

    const QStringList expectedEvents = {QStringLiteral("begin a1.png"),
                                        QStringLiteral("begin a2.png"), QStringLiteral("save a"),
                                        QStringLiteral("returned a")};
    QStringList sorted = events;
    std::sort(sorted.begin(), sorted.begin() + 2);
    EXPECT_EQ(sorted, expectedEvents);
    EXPECT_EQ(requestsTo(chunkPath), 2);
    const QJsonArray steps = bodyOf(server.requests().last()).value(u"steps").toArray();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].toObject().value(u"screenshot_sha256").toString(), fingerprintOf("a1"));
    EXPECT_FALSE(steps[0].toObject().contains(u"screenshot_b64"));

    // Saved: the tour leaves the queue, with its files and its progress.
    EXPECT_FALSE(queued(QStringLiteral("t1")));
    EXPECT_FALSE(uploader->entry(fingerprintOf("a1")));
    EXPECT_FALSE(store->hasBlob(fingerprintOf("a1")));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Uploading 0 of 2 screenshots"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Uploading 2 of 2 screenshots")));
    EXPECT_EQ(shown.last(), QStringLiteral("cleared"));

    // A tour without images goes straight to the caller's call.
    events.clear();
    const Outcome<RecordedTourCreateResponse> bare = save(QStringLiteral("t2"), tour("b", 0));
    ASSERT_TRUE(bare.value) << bare.description().toStdString();
    EXPECT_EQ(events, QStringList({QStringLiteral("save b"), QStringLiteral("returned b")}));
}

TEST_F(SopFileSyncTest, MissingFilesAreSentAgainForOneMoreSave)
{
    const auto fileMissing = [](const QByteArray &missing) {
        return FakeServer::Response::json(
            R"({"error": "file_missing", "missing": )" + missing + "}", 409);
    };
    const QByteArray missingA2 = "[\"" + fingerprintOf("a2").toLatin1() + "\"]";
    const struct
    {
        const char *name;
        QList<FakeServer::Response> saveAnswers;
        int beginsOfA1;
        int beginsOfA2;
        bool saved;
    } cases[] = {
        {"an empty list means every file", {fileMissing("[]")}, 2, 2, true},
        {"a named file only", {fileMissing(missingA2)}, 1, 2, true},
        {"still missing after the second send",
         {fileMissing("[]"), fileMissing(missingA2)},
         2,
         2,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        saveAnswers = c.saveAnswers;

        const Outcome<RecordedTourCreateResponse> outcome =
            save(QStringLiteral("t1"), tour("a", 2));

        EXPECT_EQ(events.count(QStringLiteral("begin a1.png")), c.beginsOfA1);
        EXPECT_EQ(events.count(QStringLiteral("begin a2.png")), c.beginsOfA2);
        EXPECT_EQ(events.count(QStringLiteral("save a")), 2);
        if (c.saved) {
            ASSERT_TRUE(outcome.value) << outcome.description().toStdString();
            EXPECT_EQ(outcome.value->tourId, 42);
        } else {
            const auto error = outcome.errorAs<SopFileSyncError>();
            ASSERT_TRUE(error) << outcome.description().toStdString();
            EXPECT_EQ(error->kind(), SopFileSyncError::Kind::failed);
            EXPECT_EQ(
                error->userFacingMessage(),
                QStringLiteral("Some screenshots didn't reach Orvelo. Try syncing the SOP again."));
            EXPECT_EQ(outcome.sentence(), SopFileSync::stillMissingText);
        }
        EXPECT_FALSE(queued(QStringLiteral("t1")));
        EXPECT_FALSE(uploader->entry(fingerprintOf("a1")));
    }
}

TEST_F(SopFileSyncTest, HowTheUploadEndedDecidesTheErrorAndWhetherTheFilesStayQueued)
{
    const QString busy = QStringLiteral("Uploading 2 of 5 screenshots. Screenshots are still "
                                        "uploading. They'll continue when the connection is back.");
    const QString quota = QStringLiteral("Uploading 2 of 5 screenshots. Too many files are waiting "
                                         "on the server. They'll be sent once the earlier ones are "
                                         "filed.");
    const struct
    {
        const char *name;
        FakeServer::Response answer; // of the begin call for files 3 to 5
        SopFileSyncError::Kind kind;
        QString message;
        bool kept;
        bool asksServerAgain;
    } cases[] = {
        {"server busy", FakeServer::Response::json({}, 503), SopFileSyncError::Kind::waiting, busy,
         true, false},
        {"quota full", FakeServer::Response::json(R"({"error": "quota_exceeded"})", 429),
         SopFileSyncError::Kind::waiting, quota, true, false},
        {"file refused",
         FakeServer::Response::json(R"({"error": "bad_file", "message": "Not an image."})", 400),
         SopFileSyncError::Kind::failed, QStringLiteral("Not an image."), false, false},
        {"no file service", FakeServer::Response::json({}, 404),
         SopFileSyncError::Kind::unavailable, SopFileSyncError::unavailableText, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        beginAnswers.clear();
        beginAnswers.insert(QStringLiteral("a1"), FakeServer::Response::json(alreadyFiled));
        beginAnswers.insert(QStringLiteral("a2"), FakeServer::Response::json(alreadyFiled));
        for (const char *n : {"a3", "a4", "a5"})
            beginAnswers.insert(QString::fromLatin1(n), c.answer);
        ASSERT_TRUE(awaitTask(front.readsFingerprints()));
        const int asked = requestsTo(whoAmIPath);

        const Outcome<RecordedTourCreateResponse> outcome =
            save(QStringLiteral("t1"), tour("a", 5));

        const auto error = outcome.errorAs<SopFileSyncError>();
        ASSERT_TRUE(error) << outcome.description().toStdString();
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->userFacingMessage(), c.message);
        EXPECT_EQ(eventsStartingWith(QStringLiteral("save")), 0);
        EXPECT_EQ(queued(QStringLiteral("t1")), c.kept);
        EXPECT_EQ(uploader->entry(fingerprintOf("a3")).has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(uploader->progress(QStringLiteral("t1")), std::make_pair(2, 5));
            EXPECT_EQ(progress.text(QStringLiteral("t1")),
                      QStringLiteral("Uploading 2 of 5 screenshots"));
        } else {
            EXPECT_FALSE(progress.of(QStringLiteral("t1")));
        }
        awaitTask(front.readsFingerprints());
        EXPECT_EQ(requestsTo(whoAmIPath), asked + (c.asksServerAgain ? 1 : 0));

        awaitTask(front.forget(QStringLiteral("t1")));
        EXPECT_FALSE(uploader->entry(fingerprintOf("a3")));
    }
}

TEST_F(SopFileSyncTest, AFailedSaveCallKeepsTheFilesOnlyWhenNoAnswerCame)
{
    const struct
    {
        const char *name;
        bool answered;
        bool kept;
        int beginsOnNextSave;
    } cases[] = {
        {"no answer", false, true, 0},
        {"server error", true, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        if (c.answered) {
            saveAnswers = {FakeServer::Response::json(R"({"error": "Boom"})", 500)};
        } else {
            server.hold("POST", toursPath);
            client.setTimeout(300ms);
        }

        const Outcome<RecordedTourCreateResponse> failed = save(QStringLiteral("t1"), tour("a", 2));

        if (c.answered)
            EXPECT_TRUE(failed.errorAs<OdooError>()) << failed.description().toStdString();
        else
            EXPECT_TRUE(failed.errorAs<NetworkError>()) << failed.description().toStdString();
        EXPECT_EQ(queued(QStringLiteral("t1")), c.kept);
        EXPECT_EQ(uploader->entry(fingerprintOf("a1")).has_value(), c.kept);

        // The next save of the tour sends only what the server does not hold yet.
        server.stopHolding();
        client.setTimeout(OdooAPIClient::defaultTimeout);
        events.clear();
        const Outcome<RecordedTourCreateResponse> again = save(QStringLiteral("t1"), tour("a", 2));
        ASSERT_TRUE(again.value) << again.description().toStdString();
        EXPECT_EQ(eventsStartingWith(QStringLiteral("begin")), c.beginsOnNextSave);
        EXPECT_FALSE(queued(QStringLiteral("t1")));
    }
}

TEST_F(SopFileSyncTest, SavesRunOneAfterTheOtherInTheOrderAsked)
{
    server.hold("POST", toursPath);
    QCoro::Task<RecordedTourCreateResponse> first =
        front.save(QStringLiteral("t1"), tour("a", 2), create());
    QCoro::Task<RecordedTourCreateResponse> second =
        front.save(QStringLiteral("t2"), tour("b", 1), create());

    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }));
    QTest::qWait(50);
    // The first save waits on its call; the second has not begun a single upload.
    EXPECT_EQ(eventsStartingWith(QStringLiteral("begin b")), 0);
    EXPECT_EQ(server.heldCount(), 1);

    server.stopHolding();
    server.releaseAll();
    EXPECT_EQ(awaitTask(std::move(first)).tourId, 42);
    EXPECT_EQ(awaitTask(std::move(second)).tourId, 42);

    const qsizetype returned = events.indexOf(QStringLiteral("returned a"));
    ASSERT_GE(returned, 0);
    EXPECT_EQ(events.indexOf(QStringLiteral("begin b1.png")), returned + 1)
        << events.join(u", ").toStdString();
    EXPECT_EQ(events.last(), QStringLiteral("returned b"));
}

TEST_F(SopFileSyncTest, ForgettingATourWaitsForTheRunningSave)
{
    // Tour t2 waits for a busy server: its files stay queued.
    beginAnswers.insert(QStringLiteral("b1"), FakeServer::Response::json({}, 503));
    ASSERT_TRUE(save(QStringLiteral("t2"), tour("b", 1)).errorAs<SopFileSyncError>());
    ASSERT_TRUE(queued(QStringLiteral("t2")));

    server.hold("POST", toursPath);
    QCoro::Task<RecordedTourCreateResponse> saving =
        front.save(QStringLiteral("t1"), tour("a", 1), create());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() == 1; }));
    QCoro::Task<> forgetting = front.forget(QStringLiteral("t2"));
    QTest::qWait(50);
    EXPECT_FALSE(forgetting.isReady());
    EXPECT_TRUE(queued(QStringLiteral("t2")));
    EXPECT_TRUE(uploader->entry(fingerprintOf("b1")));

    server.stopHolding();
    server.releaseAll();
    EXPECT_EQ(awaitTask(std::move(saving)).tourId, 42);
    awaitTask(std::move(forgetting));
    EXPECT_FALSE(queued(QStringLiteral("t2")));
    EXPECT_FALSE(uploader->entry(fingerprintOf("b1")));
    EXPECT_FALSE(store->hasBlob(fingerprintOf("b1")));
    EXPECT_FALSE(progress.of(QStringLiteral("t2")));
}

} // namespace
