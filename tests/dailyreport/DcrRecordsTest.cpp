#include "dailyreport/DcrAPI.h"
#include "dailyreport/DcrRecords.h"

#include "api/ClientFixture.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

using apitest::OdooAPIClientTest;
using apitest::outcomeOf;

std::string text(const std::optional<QString> &value)
{
    return value ? "\"" + value->toStdString() + "\"" : "none";
}

std::string number(const std::optional<qint64> &value)
{
    return value ? std::to_string(*value) : "none";
}

QByteArray detailWith(const QByteArray &fields)
{
    return R"({"detail": {"id": 5, )" + fields + "}}";
}

QByteArray detailWithLine(const QByteArray &lineFields)
{
    return detailWith(R"("site_id": [12, "Yard"], "lines": [{"id": 9, )" + lineFields + "}]");
}

// What an answer read as, in a few words per field checked; a failure reads as its
// error text.
struct DecodingCase
{
    const char *label;
    QByteArray json;
    std::function<std::string(const QByteArray &)> read;
    std::string expected;
};

std::string parentOf(const QByteArray &category)
{
    return number(decodeJsonRecord<DcrCategory>(category).parentId);
}

std::string namesOf(const QByteArray &category)
{
    const DcrCategory c = decodeJsonRecord<DcrCategory>(category);
    return text(c.name) + " " + text(c.completeName);
}

std::string siteName(const QByteArray &site)
{
    return text(decodeJsonRecord<DcrSite>(site).name);
}

DcrLineDTO firstLine(const QByteArray &today)
{
    const DcrTodayResponse answer = decodeJsonRecord<DcrTodayResponse>(today);
    if (answer.detail.lines.size() != 1)
        throw std::runtime_error("expected one line");
    return answer.detail.lines.first();
}

std::string lineDescription(const QByteArray &today) { return text(firstLine(today).description); }
std::string lineType(const QByteArray &today) { return firstLine(today).activityType.toStdString(); }
std::string lineSequence(const QByteArray &today) { return std::to_string(firstLine(today).sequence); }

std::string detailSummary(const QByteArray &today)
{
    const DcrDetailDTO detail = decodeJsonRecord<DcrTodayResponse>(today).detail;
    return detail.state.toStdString() + " site " + std::to_string(detail.siteId) + " lines " +
           std::to_string(detail.lines.size());
}

std::string addAnswer(const QByteArray &answer)
{
    const DcrLineAddResponse added = decodeJsonRecord<DcrLineAddResponse>(answer);
    return std::to_string(added.lineId) + (added.duplicate ? " duplicate" : " new");
}

std::string updateAnswer(const QByteArray &answer)
{
    const DcrLineUpdateResponse updated = decodeJsonRecord<DcrLineUpdateResponse>(answer);
    return std::to_string(updated.lineId) + " [" + updated.updated.join(u',').toStdString() + "]";
}

std::string submitState(const QByteArray &answer)
{
    return decodeJsonRecord<DcrSubmitResponse>(answer).state.toStdString();
}

std::string outcome(const DecodingCase &c)
{
    try {
        return c.read(c.json);
    } catch (const std::exception &error) {
        return std::string("error: ") + error.what();
    }
}

const std::string idError = "error: Expected a record id, [id, name] or false";
const std::string textError = "error: Expected text or false";
const std::string siteError = "error: The entry has no site";

TEST(DcrRecords, DecodeTheServersShapesOfEmptyAndManyToOneFields)
{
    const DecodingCase cases[] = {
        {"parent false", R"({"id": 1, "name": "A", "parent_id": false})", parentOf, "none"},
        {"parent pair", R"({"id": 1, "name": "A", "parent_id": [7, "x"]})", parentOf, "7"},
        {"parent bare id", R"({"id": 1, "name": "A", "parent_id": 7})", parentOf, "7"},
        {"parent empty array", R"({"id": 1, "name": "A", "parent_id": []})", parentOf, "none"},
        {"parent string in array", R"({"id": 1, "name": "A", "parent_id": ["7"]})", parentOf, "none"},
        {"parent true", R"({"id": 1, "name": "A", "parent_id": true})", parentOf, "none"},
        {"parent null", R"({"id": 1, "name": "A", "parent_id": null})", parentOf, "none"},
        {"parent string", R"({"id": 1, "name": "A", "parent_id": "7"})", parentOf, idError},
        {"parent object", R"({"id": 1, "name": "A", "parent_id": {"id": 7}})", parentOf, idError},
        {"site name false", R"({"id": 3, "name": false})", siteName, "\"\""},
        {"no complete name", R"({"id": 1, "name": "Concrete"})", namesOf, "\"Concrete\" \"Concrete\""},
        {"both names false", R"({"id": 1, "name": false, "complete_name": false})", namesOf,
         "\"\" \"\""},
        {"name a number", R"({"id": 1, "name": 4})", namesOf, textError},
        {"description false", detailWithLine(R"("description": false)"), lineDescription, "none"},
        {"description empty", detailWithLine(R"("description": "")"), lineDescription, "\"\""},
        {"activity type empty", detailWithLine(R"("activity_type": "")"), lineType, "today"},
        {"activity type false", detailWithLine(R"("activity_type": false)"), lineType, "today"},
        {"activity type missing", detailWithLine(R"("title": "Pour")"), lineType, "today"},
        {"activity type planned", detailWithLine(R"("activity_type": "planned")"), lineType,
         "planned"},
        {"sequence false", detailWithLine(R"("sequence": false)"), lineSequence, "0"},
        {"sequence missing", detailWithLine(R"("title": "Pour")"), lineSequence, "0"},
        {"sequence a string", detailWithLine(R"("sequence": "4")"), lineSequence, "0"},
        {"sequence 30", detailWithLine(R"("sequence": 30)"), lineSequence, "30"},
        {"line title a number", detailWithLine(R"("title": 5)"), lineSequence, textError},
        {"site false", detailWith(R"("site_id": false)"), detailSummary, siteError},
        {"site empty array", detailWith(R"("site_id": [])"), detailSummary, siteError},
        {"site missing", detailWith(R"("state": "draft")"), detailSummary, siteError},
        {"site pair, no state, no lines", detailWith(R"("site_id": [12, "Yard"])"), detailSummary,
         "draft site 12 lines 0"},
        {"lines null", detailWith(R"("site_id": 12, "state": "submitted", "lines": null)"),
         detailSummary, "submitted site 12 lines 0"},
        {"lines false", detailWith(R"("site_id": 12, "lines": false)"), detailSummary,
         "error: The value for key \"detail.lines\" is not"},
        {"no detail", R"({"report_id": 4})", detailSummary, "error: Missing value for key \"detail\""},
        {"duplicate missing", R"({"line_id": 8})", addAnswer, "8 new"},
        {"duplicate a string", R"({"line_id": 8, "duplicate": "true"})", addAnswer, "8 new"},
        {"duplicate true", R"({"line_id": 8, "duplicate": true})", addAnswer, "8 duplicate"},
        {"updated null", R"({"line_id": 8, "updated": null})", updateAnswer, "8 []"},
        {"updated numbers", R"({"line_id": 8, "updated": [1, 2]})", updateAnswer, "8 []"},
        {"updated names", R"({"line_id": 8, "updated": ["title", "category_id"]})", updateAnswer,
         "8 [title,category_id]"},
        {"submit state", R"({"state": "submitted"})", submitState, "submitted"},
        {"submit state false", R"({"state": false})", submitState,
         "error: The value for key \"state\" is not"},
    };
    for (const DecodingCase &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string got = outcome(c);
        if (c.expected.starts_with("error: "))
            EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
        else
            EXPECT_EQ(got, c.expected);
    }
}

// A failure names where it happened, down to the element of a nested list.
TEST(DcrRecords, AFailureNamesTheKeyPath)
{
    try {
        decodeJsonRecord<DcrTodayResponse>(detailWithLine(R"("title": 5)"));
        FAIL() << "decoded";
    } catch (const DecodingError &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(s("detail.lines[0].title")))
            << error.what();
    }
    try {
        decodeJsonRecord<DcrContextResponse>(
            R"({"sites": [], "categories": [{"id": 1, "name": "A", "parent_id": "7"}]})");
        FAIL() << "decoded";
    } catch (const DecodingError &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(s("categories[0].parent_id")))
            << error.what();
    }
}

TEST(DcrRecords, AWholeTodayAnswerKeepsEveryLineField)
{
    const DcrTodayResponse today = decodeJsonRecord<DcrTodayResponse>(
        R"({"report_id": [3, "R"], "detail": {"id": 5, "state": "draft", "site_id": 12,
            "detail_date": "2026-03-09", "lines": [
              {"id": 9, "title": "Pour", "description": "<p>Slab</p>", "activity_type": "planned",
               "category_id": [4, "Concrete"], "sequence": 20, "client_uuid": "A-1"},
              {"id": 10, "title": false, "category_id": false, "client_uuid": false}]}})");
    EXPECT_EQ(today.reportId, 3);
    EXPECT_EQ(today.detail.id, 5);
    EXPECT_EQ(today.detail.detailDate, s("2026-03-09"));
    ASSERT_EQ(today.detail.lines.size(), 2);
    EXPECT_EQ(today.detail.lines[0], (DcrLineDTO{9, s("Pour"), s("<p>Slab</p>"), s("planned"), 4,
                                                 20, s("A-1")}));
    EXPECT_EQ(today.detail.lines[1],
              (DcrLineDTO{10, QString(), std::nullopt, s("today"), std::nullopt, 0, std::nullopt}));
}

QJsonObject encoded(const auto &record)
{
    return QJsonDocument::fromJson(encodeJsonRecord(record)).object();
}

TEST(DcrRecords, RequestsLeaveOutAbsentFieldsButAnUpdateClearsItsCategory)
{
    const DcrLineAddRequest add{5, s("Pour"), s("<p>Slab</p>"), s("today"), std::nullopt, 10,
                                s("L-1")};
    const QJsonObject addBody = encoded(add);
    EXPECT_FALSE(addBody.contains(s("category_id")));
    EXPECT_EQ(addBody, (QJsonObject{{s("detail_id"), 5}, {s("title"), s("Pour")},
                                    {s("description"), s("<p>Slab</p>")},
                                    {s("activity_type"), s("today")}, {s("sequence"), 10},
                                    {s("client_uuid"), s("L-1")}}));
    DcrLineAddRequest withCategory = add;
    withCategory.categoryId = 7;
    withCategory.clientUuid.reset();
    EXPECT_EQ(encoded(withCategory).value(s("category_id")), QJsonValue(7));
    EXPECT_FALSE(encoded(withCategory).contains(s("client_uuid")));

    const DcrLineUpdateRequest update{9, s("Pour"), s(""), s("planned"), std::nullopt};
    const QJsonObject updateBody = encoded(update);
    ASSERT_TRUE(updateBody.contains(s("category_id")));
    EXPECT_TRUE(updateBody.value(s("category_id")).isNull());
    EXPECT_EQ(updateBody.size(), 5);
    EXPECT_EQ(encoded(DcrLineUpdateRequest{9, s("Pour"), s(""), s("planned"), 7})
                  .value(s("category_id")),
              QJsonValue(7));

    const QJsonObject photo =
        encoded(DcrPhotoUploadRequest{5, s("a.jpg"), s("AAEC"), s("image/jpeg"), std::nullopt});
    EXPECT_EQ(photo, (QJsonObject{{s("detail_id"), 5}, {s("filename"), s("a.jpg")},
                                  {s("data"), s("AAEC")}, {s("mimetype"), s("image/jpeg")}}));
    EXPECT_EQ(encoded(DcrDetailCreateRequest{12, s("2026-03-09")}),
              (QJsonObject{{s("site_id"), 12}, {s("detail_date"), s("2026-03-09")}}));
}

using DcrAPITest = OdooAPIClientTest;

const QString todayRoute = s("/api/v1/orvelo_capture/daily_report/today");

// The query as received, split and parsed by a reader nobody here wrote.
QJsonObject parsedQuery(const QString &query)
{
    const ToolRun python = runTool(
        s("python3"),
        {s("-c"), s("import json, sys\n"
                    "from urllib.parse import parse_qs\n"
                    "q = sys.stdin.read()\n"
                    "print(json.dumps({'items': [i.split('=')[0] for i in q.split('&')],"
                    " 'values': parse_qs(q, strict_parsing=True)}))")},
        query.toUtf8());
    if (python.exitCode != 0)
        ADD_FAILURE() << python.errors.toStdString();
    return QJsonDocument::fromJson(python.output).object();
}

TEST_F(DcrAPITest, TodayAsksForTheSiteAndDayWithTheDatabaseItemAfterAnAmpersand)
{
    server.on("GET", todayRoute,
              FakeServer::Response::json(R"({"detail": {"id": 5, "site_id": 12, "lines": []}})"));
    OdooDcrAPI api(client);
    const auto today = outcomeOf(api.getDcrToday(12, s("2026-03-09")));
    ASSERT_TRUE(today.value) << today.description().toStdString();
    EXPECT_EQ(today.value->detail.id, 5);

    ASSERT_EQ(server.requests().size(), 1);
    const FakeServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, todayRoute);
    const QString query = request.query.toString(QUrl::FullyEncoded);
    const QJsonObject parsed = parsedQuery(query);
    EXPECT_EQ(parsed.value(s("items")).toVariant().toStringList(),
              (QStringList{s("site_id"), s("date"), s("db")}))
        << query.toStdString();
    EXPECT_EQ(parsed.value(s("values")).toObject(),
              (QJsonObject{{s("site_id"), QJsonArray{s("12")}},
                           {s("date"), QJsonArray{s("2026-03-09")}},
                           {s("db"), QJsonArray{s("prod")}}}));
}

TEST_F(DcrAPITest, EachCallUsesItsMethodAndPathAndSendsItsRecord)
{
    const QString root = s("/api/v1/orvelo_capture/daily_report/");
    server.on("GET", root + s("context"),
              FakeServer::Response::json(R"({"sites": [{"id": 12, "name": "Yard"}],
                                             "categories": [{"id": 4, "name": "Concrete"}]})"));
    server.on("POST", root + s("detail/create"),
              FakeServer::Response::json(R"({"detail": {"id": 5, "site_id": [12, "Yard"]}})"));
    server.on("POST", root + s("line/add"),
              FakeServer::Response::json(R"({"line_id": 9, "duplicate": true})"));
    server.on("POST", root + s("line/update"), FakeServer::Response::json(R"({"line_id": 9})"));
    server.on("POST", root + s("photo"), FakeServer::Response::json(R"({"attachment_id": 77})"));
    OdooDcrAPI api(client);

    const auto context = outcomeOf(api.getDcrContext());
    ASSERT_TRUE(context.value) << context.description().toStdString();
    EXPECT_EQ(context.value->sites, (QList<DcrSite>{{12, s("Yard")}}));
    EXPECT_EQ(context.value->categories,
              (QList<DcrCategory>{{4, s("Concrete"), s("Concrete"), std::nullopt}}));
    const auto created = outcomeOf(api.createDcrDetail({12, s("2026-03-09")}));
    ASSERT_TRUE(created.value) << created.description().toStdString();
    EXPECT_EQ(created.value->detail.id, 5);
    const auto added = outcomeOf(
        api.addDcrLine({5, s("Pour"), s(""), s("today"), std::nullopt, 10, s("L-1")}));
    ASSERT_TRUE(added.value) << added.description().toStdString();
    EXPECT_TRUE(added.value->duplicate);
    EXPECT_TRUE(outcomeOf(api.updateDcrLine({9, s("Pour"), s(""), s("today"), 4})).value);
    const auto photo = outcomeOf(
        api.uploadDcrPhoto({5, s("a.jpg"), s("AAEC"), s("image/jpeg"), s("P-1")}));
    ASSERT_TRUE(photo.value) << photo.description().toStdString();
    EXPECT_EQ(photo.value->attachmentId, 77);

    const QList<FakeServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 5);
    const QStringList sent{s("GET context"), s("POST detail/create"), s("POST line/add"),
                           s("POST line/update"), s("POST photo")};
    for (qsizetype i = 0; i < requests.size(); ++i)
        EXPECT_EQ(QString::fromLatin1(requests[i].method) + u' ' + requests[i].path.mid(root.size()),
                  sent[i]);
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object(),
              (QJsonObject{{s("site_id"), 12}, {s("detail_date"), s("2026-03-09")}}));
    EXPECT_TRUE(QJsonDocument::fromJson(requests[3].body).object().value(s("category_id")) ==
                QJsonValue(4));
    EXPECT_EQ(QJsonDocument::fromJson(requests[4].body).object().value(s("client_uuid")),
              QJsonValue(s("P-1")));
}

TEST_F(DcrAPITest, AnAnswerThatFailsToDecodeFailsTheCall)
{
    server.on("GET", todayRoute,
              FakeServer::Response::json(R"({"detail": {"id": 5, "site_id": false}})"));
    OdooDcrAPI api(client);
    const auto today = outcomeOf(api.getDcrToday(12, s("2026-03-09")));
    ASSERT_FALSE(today.value);
    EXPECT_TRUE(today.errorAs<DecodingError>());
    EXPECT_TRUE(today.description().startsWith(s("The entry has no site")))
        << today.description().toStdString();
}

} // namespace
