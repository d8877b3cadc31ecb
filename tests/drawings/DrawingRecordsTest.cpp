#include "drawings/data/DrawingRecords.h"

#include "foundation/RecordCodec.h"

#include <gtest/gtest.h>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The fields of a sheet the server accepts, as raw JSON values.
std::vector<std::pair<QByteArray, QByteArray>> validSheetFields()
{
    return {
        {"sheet_revision_id", "41"},
        {"document_number", "\"A-101\""},
        {"sheet_no", "\"2\""},
        {"revision", "\"C\""},
        {"title", "\"Ground floor plan\""},
        {"sha256", "\"9f86d081884c7d65\""},
        {"size", "2048"},
        {"updated_at", "\"2026-03-01T10:00:00Z\""},
        {"download_url", "\"/api/v1/doc_control/sheet/41/file\""},
        {"viewer_path", "\"/doc_control/viewer/41\""},
        {"discipline", "\"Architectural\""},
        {"superseded", "false"},
    };
}

// A sheet object with `key` set to the raw JSON `value`, or left out when `value` is null.
QByteArray sheetJson(const QByteArray &key = {}, const char *value = "")
{
    QByteArrayList members;
    bool replaced = false;
    for (auto &[name, raw] : validSheetFields()) {
        if (name == key) {
            replaced = true;
            if (!value)
                continue;
            raw = value;
        }
        members.append('"' + name + "\":" + raw);
    }
    if (!key.isEmpty() && !replaced && value)
        members.append('"' + key + "\":" + value);
    return '{' + members.join(',') + '}';
}

DrawingSheet decodeSheet(const QByteArray &json)
{
    return decodeJsonRecord<DrawingSheet>(json);
}

// The one field of `sheet` under its JSON key, as text: "absent" for an absent optional.
QString fieldText(const DrawingSheet &sheet, const QByteArray &key)
{
    const auto optionalText = [](const auto &value) {
        if (!value)
            return QStringLiteral("absent");
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>)
            return *value ? QStringLiteral("true") : QStringLiteral("false");
        else
            return u'[' + *value + u']';
    };
    if (key == "sheet_revision_id")
        return QString::number(sheet.sheetRevisionId);
    if (key == "size")
        return QString::number(sheet.size);
    if (key == "viewer_path")
        return u'[' + sheet.viewerPath + u']';
    if (key == "discipline")
        return optionalText(sheet.discipline);
    if (key == "superseded")
        return optionalText(sheet.superseded);
    return QStringLiteral("?");
}

} // namespace

TEST(DrawingRecordsTest, LooseTextFieldsTakeNumbersAndBlanksAndRefuseContainers)
{
    struct Row
    {
        const char *json; // nullptr: the key is missing
        const char *text; // nullptr: the sheet fails
    };
    const Row rows[] = {
        {"\"A-101\"", "A-101"},
        {"\"  \"", "  "},
        {"12", "12"},
        {"-7", "-7"},
        {"2.5", "2.5"},
        // The shortest text that reads back as the same double, not 0.10000000000000001.
        {"0.1", "0.1"},
        // Above 2^53 an integer keeps every digit; as a double it would end in ...992.
        {"9007199254740993", "9007199254740993"},
        {"true", ""},
        {"false", ""},
        {"null", ""},
        {nullptr, ""},
        {"{\"a\":1}", nullptr},
        {"[\"A-101\"]", nullptr},
    };
    const QByteArray looseKeys[] = {"document_number", "sheet_no",   "revision",    "title",
                                    "sha256",          "updated_at", "download_url"};
    const QString DrawingSheet::*fields[] = {
        &DrawingSheet::documentNumber, &DrawingSheet::sheetNo, &DrawingSheet::revision,
        &DrawingSheet::title,          &DrawingSheet::sha256,  &DrawingSheet::updatedAt,
        &DrawingSheet::downloadUrl};
    for (size_t k = 0; k < std::size(looseKeys); ++k) {
        for (const Row &row : rows) {
            SCOPED_TRACE(looseKeys[k].toStdString() + ": " + (row.json ? row.json : "(missing)"));
            const QByteArray json = sheetJson(looseKeys[k], row.json);
            if (!row.text) {
                try {
                    decodeSheet(json);
                    ADD_FAILURE() << "decoded";
                } catch (const DecodingError &error) {
                    EXPECT_TRUE(error.userFacingMessage().contains(QStringLiteral("Expected text")))
                        << error.userFacingMessage().toStdString();
                    EXPECT_TRUE(
                        error.userFacingMessage().contains(QString::fromLatin1(looseKeys[k])));
                }
                continue;
            }
            EXPECT_EQ(decodeSheet(json).*fields[k], QString::fromUtf8(row.text));
        }
    }
}

TEST(DrawingRecordsTest, StrictAndLenientSheetFields)
{
    struct Row
    {
        const char *key;
        const char *json;     // nullptr: the key is missing
        const char *expected; // nullptr: the sheet fails
    };
    const Row rows[] = {
        {"sheet_revision_id", "9007199254740993", "9007199254740993"},
        {"sheet_revision_id", "\"41\"", nullptr},
        {"sheet_revision_id", "4.5", nullptr},
        {"sheet_revision_id", nullptr, nullptr},
        {"viewer_path", "\"\"", "[]"},
        {"viewer_path", nullptr, nullptr},
        {"viewer_path", "null", nullptr},
        {"viewer_path", "41", nullptr},
        {"size", "12", "12"},
        {"size", "\"12\"", "0"},
        {"size", "2.5", "0"},
        {"size", "null", "0"},
        {"size", nullptr, "0"},
        {"superseded", "true", "true"},
        {"superseded", "false", "false"},
        {"superseded", "\"true\"", "absent"},
        {"superseded", "1", "absent"},
        {"superseded", nullptr, "absent"},
        {"discipline", "\"Civil\"", "[Civil]"},
        {"discipline", "\"\"", "absent"},
        {"discipline", "\"  \"", "[  ]"},
        {"discipline", "12", "[12]"},
        {"discipline", "false", "absent"},
        {"discipline", "null", "absent"},
        {"discipline", "{\"name\":\"Civil\"}", "absent"},
        {"discipline", "[]", "absent"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.key) + ": " + (row.json ? row.json : "(missing)"));
        const QByteArray json = sheetJson(row.key, row.json);
        if (!row.expected) {
            EXPECT_THROW(decodeSheet(json), DecodingError);
            continue;
        }
        EXPECT_EQ(fieldText(decodeSheet(json), row.key), QString::fromLatin1(row.expected));
    }
}

TEST(DrawingRecordsTest, OneFailingSheetFailsItsPageAndTheErrorNamesIt)
{
    const auto page = [](const QByteArray &sheets, const QByteArray &total = "120") {
        return "{\"project_id\":7,\"generated_at\":\"2026-03-01T10:00:00Z\",\"sheets\":[" + sheets +
               "],\"total\":" + total + '}';
    };
    const QByteArray good = sheetJson();

    const CurrentSetResponse whole = decodeJsonRecord<CurrentSetResponse>(page(good + ',' + good));
    EXPECT_EQ(whole.projectId, 7);
    EXPECT_EQ(whole.sheets.size(), 2);
    EXPECT_EQ(whole.total, 120);
    EXPECT_EQ(decodeJsonRecord<CurrentSetResponse>(page(good, "null")).total, std::nullopt);
    EXPECT_THROW(decodeJsonRecord<CurrentSetResponse>(page(good, "\"120\"")), DecodingError);

    struct Row
    {
        QByteArray badSheet;
        const char *path;
    };
    const Row rows[] = {
        {sheetJson("viewer_path", nullptr), "sheets[3].viewer_path"},
        {sheetJson("viewer_path", "5"), "sheets[3].viewer_path"},
        {sheetJson("title", "{}"), "sheets[3].title"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        try {
            decodeJsonRecord<CurrentSetResponse>(
                page(good + ',' + good + ',' + good + ',' + row.badSheet));
            ADD_FAILURE() << "the page decoded";
        } catch (const DecodingError &error) {
            EXPECT_TRUE(error.userFacingMessage().contains(QString::fromLatin1(row.path)))
                << error.userFacingMessage().toStdString();
        }
    }

    // The list of projects fails as a whole too; a project's optional fields never do.
    const DrawingProjectsResponse projects = decodeJsonRecord<DrawingProjectsResponse>(
        R"({"projects":[{"id":1,"name":"Depot","dc_code":5,"sheet_count":"3","updated_at":null},
                        {"id":2,"name":"Yard","dc_code":"YD","sheet_count":40,"updated_at":"2026-01-02"}]})");
    ASSERT_EQ(projects.projects.size(), 2);
    EXPECT_EQ(projects.projects[0], (DrawingProject{1, QStringLiteral("Depot"), {}, {}, {}}));
    EXPECT_EQ(projects.projects[1], (DrawingProject{2, QStringLiteral("Yard"), QStringLiteral("YD"),
                                                    40, QStringLiteral("2026-01-02")}));
    EXPECT_THROW(decodeJsonRecord<DrawingProjectsResponse>(
                     R"({"projects":[{"id":1,"name":"Depot"},{"id":2}]})"),
                 DecodingError);
}

TEST(DrawingRecordsTest, ChangesKeepWhatDecodesWhenOneListFails)
{
    const QByteArray good = sheetJson();
    const QByteArray bad = sheetJson("viewer_path", nullptr);
    const auto changes = [](const QByteArray &added, const QByteArray &superseded) {
        return decodeJsonRecord<DrawingChangesResponse>(
            "{\"project_id\":7,\"generated_at\":\"t1\",\"added\":" + added +
            ",\"superseded\":" + superseded + '}');
    };
    const QByteArray goodSuperseded =
        R"([{"sheet_revision_id":3,"superseded_by":41},{"sheet_revision_id":4}])";
    const QList<DrawingChangesResponse::Superseded> expectedSuperseded{{3, 41}, {4, std::nullopt}};

    const DrawingChangesResponse badAdded = changes('[' + good + ',' + bad + ']', goodSuperseded);
    EXPECT_EQ(badAdded.projectId, 7);
    EXPECT_EQ(badAdded.generatedAt, QStringLiteral("t1"));
    EXPECT_TRUE(badAdded.added.isEmpty());
    EXPECT_EQ(badAdded.superseded, expectedSuperseded);

    const DrawingChangesResponse badSuperseded =
        changes('[' + good + ']', R"([{"sheet_revision_id":3,"superseded_by":"41"}])");
    EXPECT_EQ(badSuperseded.added.size(), 1);
    EXPECT_TRUE(badSuperseded.superseded.isEmpty());

    EXPECT_TRUE(changes("{}", "null").added.isEmpty());
    EXPECT_TRUE(changes("\"none\"", goodSuperseded).added.isEmpty());

    // Only the project is required.
    const DrawingChangesResponse bare =
        decodeJsonRecord<DrawingChangesResponse>(R"({"project_id":7,"generated_at":12})");
    EXPECT_EQ(bare, (DrawingChangesResponse{7, std::nullopt, {}, {}}));
    EXPECT_THROW(decodeJsonRecord<DrawingChangesResponse>(R"({"added":[]})"), DecodingError);
}

TEST(DrawingRecordsTest, DecodedRecordsEncodeBackToTheSameValues)
{
    const QByteArray sheets[] = {
        sheetJson(),
        sheetJson("sheet_revision_id", "9007199254740993"),
        sheetJson("discipline", nullptr),
        sheetJson("discipline", "\"  \""),
        sheetJson("superseded", "true"),
        sheetJson("superseded", nullptr),
        sheetJson("size", "9007199254740993"),
        sheetJson("document_number", "2.5"),
        sheetJson("sheet_no", "null"),
    };
    for (const QByteArray &json : sheets) {
        SCOPED_TRACE(json.toStdString());
        const DrawingSheet decoded = decodeSheet(json);
        EXPECT_EQ(decodeSheet(encodeJsonRecord(decoded)), decoded);
    }
    // Absent optionals stay out of the JSON rather than coming back as null or "".
    const QByteArray bare = encodeJsonRecord(decodeSheet(sheetJson("discipline", "\"\"")));
    EXPECT_FALSE(bare.contains("discipline")) << bare.toStdString();

    CurrentSetResponse page{
        7,
        QStringLiteral("2026-03-01T10:00:00Z"),
        {decodeSheet(sheetJson()), decodeSheet(sheetJson("superseded", nullptr))},
        std::nullopt};
    EXPECT_EQ(decodeJsonRecord<CurrentSetResponse>(encodeJsonRecord(page)), page);
    page.total = 2;
    EXPECT_EQ(decodeJsonRecord<CurrentSetResponse>(encodeJsonRecord(page)), page);

    const DrawingProject project{9, QStringLiteral("Depot"), std::nullopt, 0, QStringLiteral("t")};
    EXPECT_EQ(decodeJsonRecord<DrawingProject>(encodeJsonRecord(project)), project);
}

TEST(DrawingRecordsTest, DisplayNumberAndFile)
{
    DrawingSheet s;
    s.documentNumber = QStringLiteral("A-101");
    EXPECT_EQ(s.displayNumber(), QStringLiteral("A-101"));
    s.sheetNo = QStringLiteral("2");
    EXPECT_EQ(s.displayNumber(), QString::fromUtf8("A-101 \u00B7 2"));

    EXPECT_FALSE(s.hasFile());
    s.sha256 = QStringLiteral("9f86");
    EXPECT_FALSE(s.hasFile());
    s.downloadUrl = QStringLiteral("/file");
    EXPECT_TRUE(s.hasFile());
    s.sha256.clear();
    EXPECT_FALSE(s.hasFile());
}
