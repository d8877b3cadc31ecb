#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourExportPayload.h"
#include "tours/TourLocalStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

bool isUuid(const QString &text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull() && text == text.toUpper();
}

RecordedTourFetchStep serverStep(std::optional<qint64> screenshotId, const char *stepUrl = nullptr)
{
    static qint64 nextId = 100;
    RecordedTourFetchStep step;
    step.stepId = ++nextId;
    step.screenshotId = screenshotId;
    if (stepUrl)
        step.stepUrl = s(stepUrl);
    return step;
}

RecordedTourFetchStep sectionStep(std::optional<QString> name, std::optional<QString> content)
{
    RecordedTourFetchStep step;
    step.displayType = s("line_section");
    step.name = std::move(name);
    step.content = std::move(content);
    return step;
}

// "kind:label" of every shot, and the shot position of every step.
QString describe(const TourLocalStore::ServerShotsAndSteps &built)
{
    QStringList shots;
    for (const TourShot &shot : built.shots)
        shots.append(shot.kindRaw + u':' + shot.label);
    QStringList steps;
    for (const TourLocalStep &step : built.steps) {
        qsizetype position = -1;
        for (qsizetype i = 0; i < built.shots.size(); ++i) {
            if (built.shots[i].id == step.shotId)
                position = i;
        }
        steps.append(QString::number(position));
    }
    return shots.join(u" | ") + s(" / ") + steps.join(u',');
}

TEST(TourIntakeServerSteps, StepsShareAShotOnlyWhileTheirScreenshotIdRepeats)
{
    RecordedTourFetchStep native = serverStep(std::nullopt);
    native.displayType = s("native");
    RecordedTourFetchStep other = serverStep(std::nullopt);
    other.displayType = s("form");
    const struct
    {
        const char *name;
        QList<RecordedTourFetchStep> steps;
        QString expected;
    } rows[] = {
        {"ids 7, 7, 8",
         {serverStep(7), serverStep(7), serverStep(8)},
         s("browser:Screenshot 1 | browser:Screenshot 2 / 0,0,1")},
        {"a section splits one id",
         {serverStep(7), sectionStep(s("Part"), {}), serverStep(7)},
         s("browser:Screenshot 1 | section:Part | browser:Screenshot 2 / 0,2")},
        {"no ids",
         {serverStep(std::nullopt), serverStep(std::nullopt)},
         s("browser:Screenshot 1 | browser:Screenshot 2 / 0,1")},
        {"an id after a step without",
         {serverStep(std::nullopt), serverStep(7), serverStep(7)},
         s("browser:Screenshot 1 | browser:Screenshot 2 / 0,1,1")},
        {"kinds", {native, other}, s("native:Screenshot 1 | browser:Screenshot 2 / 0,1")},
        {"labels count screenshots only",
         {sectionStep({}, s("<b> Billing </b>")), serverStep(1, "/odoo/action-12/45"),
          sectionStep(s(""), s("<br>")), serverStep(2, "/"), sectionStep(s("Named"), s("<i>x</i>")),
          serverStep(3, "https://erp.example/orders/17")},
         s("section:Billing | browser:45 | section:Section | browser:Screenshot 2 | section:Named "
           "| "
           "browser:17 / 1,3,5")},
        {"nothing", {}, s(" / ")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describe(TourLocalStore::buildShotsAndSteps(row.steps)), row.expected);
    }
}

TEST(TourIntakeServerSteps, StepsCarryTheServerFieldsAndOnlyAShotsFirstStepItsScreenshot)
{
    RecordedTourFetchStep first = serverStep(7, "https://erp.example/odoo/action-3");
    first.screenshotUrl = s("/web/image/7");
    first.markerX = 10;
    first.trigger = s("#go");
    first.fragile = true;
    RecordedTourFetchStep second = serverStep(7);
    second.screenshotUrl = s("/web/image/other");
    second.markerY = 20;
    second.run = s("text x");
    second.position = s("top");
    RecordedTourFetchStep third = serverStep(std::nullopt);
    third.screenshotUrl = s("/web/image/9");

    const auto built =
        TourLocalStore::buildShotsAndSteps({first, second, sectionStep(s("S"), {}), third});

    ASSERT_EQ(built.shots.size(), 3);
    ASSERT_EQ(built.steps.size(), 3);
    const TourShot &opened = built.shots[0];
    EXPECT_TRUE(isUuid(opened.id));
    EXPECT_EQ(opened.url, s("https://erp.example/odoo/action-3"));
    EXPECT_EQ(opened.screenshotAttachmentId, 7);
    EXPECT_EQ(built.shots[2].screenshotAttachmentId, std::nullopt);
    EXPECT_EQ(built.shotUrls, (QHash<QString, QString>{{opened.id, s("/web/image/7")},
                                                       {built.shots[2].id, s("/web/image/9")}}));

    const struct
    {
        int index;
        qint64 stepId;
        const char *run, *position, *trigger;
        bool fragile;
        double x, y;
    } expected[] = {
        {0, first.stepId, "", "bottom", "#go", true, 10, 50},
        {1, second.stepId, "text x", "top", "", false, 50, 20},
        {2, third.stepId, "", "bottom", "", false, 50, 50},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TourLocalStep &step = built.steps[i];
        EXPECT_EQ(step.index, expected[i].index);
        EXPECT_EQ(step.odooStepId, expected[i].stepId);
        EXPECT_EQ(step.run, s(expected[i].run));
        EXPECT_EQ(step.position, s(expected[i].position));
        EXPECT_EQ(step.trigger, s(expected[i].trigger));
        EXPECT_EQ(step.fragile, expected[i].fragile);
        EXPECT_EQ(step.markerX, expected[i].x);
        EXPECT_EQ(step.markerY, expected[i].y);
        EXPECT_EQ(step.screenshotStagingId, std::nullopt);
    }
}

TEST(TourIntakeServerSteps, AShotIsLabelledByTheLastSegmentOfItsAddress)
{
    const struct
    {
        const char *name;
        std::optional<QString> url;
        QString label;
    } rows[] = {
        {"server path", s("/odoo/action-12/45"), s("45")},
        {"whole address", s("https://erp.example/orders/17"), s("17")},
        {"trailing slash", s("https://erp.example/orders/17/"), s("17")},
        {"percent-encoded", s("/docs/Caf%C3%A9%20menu"), s("Café menu")},
        {"query and fragment", s("/shop/cart?step=2#top"), s("cart")},
        {"root", s("/"), {}},
        {"no path", s("https://erp.example"), {}},
        {"text with spaces", s("not a url at all"), {}},
        {"empty", s(""), {}},
        {"absent", std::nullopt, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TourLocalStore::shotLabel(row.url, s("<p>content plays no part</p>")), row.label);
    }
}

// A tours root and a client of a fake server, as the application shell holds them.
class TourIntakeServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("ORVELO_TOURS_ROOT", root.path().toUtf8());
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::odooDb, s("prod"));
        settings.setApiKey(s("k3y-5ecr3t"));
    }
    void TearDown() override { qunsetenv("ORVELO_TOURS_ROOT"); }

    QTemporaryDir root;
    TempHome home;
    UserDefaults defaults{home.configHome() + s("/com.orvelo.capture/defaults.plist")};
    FakeSecretStore secrets;
    KeychainStore keychain{secrets};
    NotificationCenter center;
    SettingsStore settings{defaults, keychain, center};
    FakeServer server;
    OdooAPIClient api{settings, center};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(TourIntakeServer, ScreenshotsAreFetchedOneAtATimeAndAFailedOneOnlyLacksItsOriginal)
{
    RecordedTourFetchResponse remote;
    remote.id = 42;
    remote.name = s("Invoices");
    remote.description = s("<p>Steps</p>");
    remote.categoryId = 3;
    remote.tagIds = {5, 6};
    remote.url = s("https://erp.example/odoo");
    remote.writeDate = s("2026-02-27 10:11:12");
    const QStringList paths{s("/web/image/1"), s("/web/image/2"), s("/web/image/3")};
    for (int i = 0; i < 3; ++i) {
        RecordedTourFetchStep step = serverStep(i + 1);
        step.screenshotUrl = paths[i];
        remote.steps.append(step);
        if (i == 0)
            remote.steps.append(sectionStep(s("Then"), {}));
    }
    server.on("GET", paths[0], FakeServer::Response::json("first"));
    server.on("GET", paths[1], FakeServer::Response::json(R"({"error": "boom"})", 500));
    server.on("GET", paths[2], FakeServer::Response::json("third"));
    for (const QString &path : paths)
        server.hold("GET", path);

    auto creating = TourLocalStore::createFromServerTour(remote, api, clock);
    int mostAtOnce = 0;
    for (int answered = 0; answered < 3; ++answered) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount() > 0; })) << answered;
        QTest::qWait(50); // time for a second download to start, if one would
        mostAtOnce = std::max(mostAtOnce, server.heldCount());
        ASSERT_TRUE(server.releaseOne());
    }
    EXPECT_EQ(mostAtOnce, 1) << "downloads overlapped";
    server.stopHolding();
    server.releaseAll();
    const auto store = awaitTask(std::move(creating));

    QStringList requested;
    for (const FakeServer::Request &request : server.requests())
        requested.append(request.path);
    EXPECT_EQ(requested, paths);

    const TourLocalMetadata &record = store->metadata();
    ASSERT_EQ(record.shots.size(), 4);
    EXPECT_EQ(record.shots[1].kindRaw, s("section"));
    const QString originals = store->tourDirectory() + s("/originals/");
    EXPECT_TRUE(record.shots[0].hasOriginal);
    EXPECT_FALSE(record.shots[2].hasOriginal);
    EXPECT_TRUE(record.shots[3].hasOriginal);
    EXPECT_EQ(readFile(originals + record.shots[0].id + s(".png")), QByteArray("first"));
    EXPECT_FALSE(QFile::exists(originals + record.shots[2].id + s(".png")));
    EXPECT_EQ(readFile(originals + record.shots[3].id + s(".png")), QByteArray("third"));

    const ToolRun run =
        runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import json, sys
r = json.load(open(sys.argv[1]))
print(r["odooTourId"], r["name"], repr(r["summary"]), r["description"], r["url"], r["categoryId"],
      r["tagIds"], r["serverWriteDate"], r["needsSync"], r["sections"],
      [s["hasOriginal"] for s in r["shots"]], [s.get("personalDataCheckPending") for s in r["shots"]],
      [s["index"] for s in r["steps"]], [s["odooStepId"] for s in r["steps"]] == json.loads(sys.argv[2]))
)"),
                                        store->tourDirectory() + s("/metadata.json"),
                                        s("[%1, %2, %3]")
                                            .arg(remote.steps[0].stepId)
                                            .arg(remote.steps[2].stepId)
                                            .arg(remote.steps[3].stepId)});
    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    EXPECT_EQ(run.output.trimmed().toStdString(),
              "42 Invoices '' <p>Steps</p> https://erp.example/odoo 3 [5, 6] "
              "2026-02-27 10:11:12 False [] [True, False, False, True] "
              "[None, None, None, None] [0, 1, 2] True");
}

TEST_F(TourIntakeServer, AScreenshotAddressThatIsNoServerPathIsNeverFetched)
{
    // Appended to the server address, "@host:port/…" would make that host the server.
    FakeServer elsewhere;
    elsewhere.on("GET", s("/steal"), FakeServer::Response::json("stolen"));
    RecordedTourFetchResponse remote;
    remote.id = 1;
    remote.name = s("T");
    RecordedTourFetchStep step = serverStep(1);
    step.screenshotUrl = s("@127.0.0.1:%1/steal").arg(elsewhere.url().port());
    remote.steps.append(step);

    const auto store = awaitTask(TourLocalStore::createFromServerTour(remote, api, clock));

    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(store->metadata().shots[0].hasOriginal);
}

class TourIntakeExportPayload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("ORVELO_TOURS_ROOT", root.path().toUtf8());
    }
    void TearDown() override { qunsetenv("ORVELO_TOURS_ROOT"); }

    QTemporaryDir root;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(TourIntakeExportPayload, StepsWithOneStagingIdShareAShotAndKeepTheirIds)
{
    TourExportStep heading;
    heading.displayType = s("line_section");
    heading.content = s("Start");
    TourExportStep staged;
    staged.screenshotStagingId = 5;
    staged.stepUrl = s("https://erp.example/odoo/orders/17");
    TourExportStep again = staged;
    again.run = s("click");
    again.stepUrl.reset();
    TourExportStep loose;
    loose.displayType = s("native");
    TourExportPayload payload{s("session"), {heading, staged, again, loose}, 77, s("Orders")};

    const auto store = awaitTask(TourLocalStore::createFromExportPayload(payload, true, clock));
    const TourLocalMetadata &record = store->metadata();

    ASSERT_EQ(record.shots.size(), 3);
    EXPECT_EQ(record.shots[0].kindRaw, s("section"));
    EXPECT_EQ(record.shots[0].label, s("Start"));
    EXPECT_EQ(record.shots[1].id, s("stg-5"));
    EXPECT_EQ(record.shots[1].label, s("17"));
    EXPECT_TRUE(isUuid(record.shots[2].id));
    EXPECT_EQ(record.shots[2].kindRaw, s("native"));
    EXPECT_EQ(record.shots[2].label, s("Screenshot 2"));
    // Only screenshots wait for the personal-data check.
    EXPECT_EQ(record.shots[0].personalDataCheckPending, std::nullopt);
    EXPECT_EQ(record.shots[1].personalDataCheckPending, true);
    EXPECT_EQ(record.shots[2].personalDataCheckPending, true);

    ASSERT_EQ(record.steps.size(), 3);
    const QList<std::optional<qint64>> staging{record.steps[0].screenshotStagingId,
                                               record.steps[1].screenshotStagingId,
                                               record.steps[2].screenshotStagingId};
    EXPECT_EQ(staging, (QList<std::optional<qint64>>{5, 5, std::nullopt}));
    EXPECT_EQ(record.steps[0].shotId, s("stg-5"));
    EXPECT_EQ(record.steps[1].shotId, s("stg-5"));
    EXPECT_EQ(record.steps[2].shotId, record.shots[2].id);

    EXPECT_EQ(record.name, s("Orders"));
    EXPECT_EQ(record.odooTourId, 77);
    EXPECT_TRUE(record.url.isEmpty());
    EXPECT_TRUE(QDir(store->tourDirectory() + s("/originals")).isEmpty());
    EXPECT_EQ(
        QDir(store->tourDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({s("annotated"), s("annotation_state"), s("metadata.json"), s("originals")}));
}

TEST_F(TourIntakeExportPayload, APayloadWithoutATitleIsNamedByTheDate)
{
    const TourExportPayload untitled{s("session"), {}, std::nullopt, std::nullopt};
    const auto dated = awaitTask(TourLocalStore::createFromExportPayload(untitled, false, clock));
    EXPECT_EQ(dated->metadata().name,
              s("Tour ") + QLocale().toString(clock->now().toLocalTime(), QLocale::ShortFormat));
    EXPECT_EQ(dated->metadata().odooTourId, std::nullopt);

    const TourExportPayload emptyTitle{s("session"), {}, std::nullopt, QString()};
    EXPECT_EQ(awaitTask(TourLocalStore::createFromExportPayload(emptyTitle, false, clock))
                  ->metadata()
                  .name,
              QString());
}

} // namespace
