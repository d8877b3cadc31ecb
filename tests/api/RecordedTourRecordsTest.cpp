#include "api/RecordedTourRecords.h"

#include "RecordCases.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

RecordedTourStep sectionRow(const QString &title)
{
    RecordedTourStep row;
    row.displayType = RecordedTourStep::sectionDisplayType;
    row.name = title;
    row.content = title;
    return row;
}

RecordedTourStep stepRow()
{
    RecordedTourStep row;
    row.displayType = s("click");
    row.content = s("Click “Save”");
    row.trigger = s("button.save");
    row.run = s("click");
    row.position = s("bottom");
    row.elementInfo = s("{}");
    row.fragile = true;
    row.stepUrl = s("https://erp.example.com/odoo/sales");
    row.metaJson = s("{\"k\":1}");
    row.appName = s("Firefox");
    row.markerX = 12.5;
    row.markerY = 100;
    row.screenshotGroup = s("shot-1");
    row.screenshotB64 = s("iVBORw0KGgo=");
    return row;
}

} // namespace

TEST(RecordedTourRecords, StepRowsLeaveOutWhatIsAbsent)
{
    EXPECT_EQ(encodedObject(sectionRow(s("Billing"))),
              QJsonObject({{s("display_type"), s("line_section")},
                           {s("name"), s("Billing")},
                           {s("content"), s("Billing")},
                           {s("trigger"), s("")},
                           {s("run"), s("")},
                           {s("position"), s("")},
                           {s("element_info"), s("")},
                           {s("fragile"), false},
                           {s("in_modal"), false},
                           {s("step_url"), s("")},
                           {s("meta_json"), s("")},
                           {s("app_name"), s("")},
                           {s("dirty_screenshot"), false},
                           {s("marker_x"), 0},
                           {s("marker_y"), 0}}));

    RecordedTourStep attached = stepRow();
    attached.screenshotB64.reset();
    attached.stepId = 31;
    attached.screenshotAttachmentId = 77;
    const QStringList keys = encodedKeys(attached);
    EXPECT_TRUE(keys.contains(s("step_id")));
    EXPECT_TRUE(keys.contains(s("screenshot_attachment_id")));
    for (const char *absent : {"screenshot_b64", "report_image_b64", "screenshot_staging_id",
                               "screenshot_sha256", "report_image_sha256"})
        EXPECT_FALSE(keys.contains(QString::fromLatin1(absent))) << absent;

    RecordedTourCreateRequest body;
    body.name = s("Invoices");
    body.steps = {sectionRow(s("Billing"))};
    const QJsonObject encoded = encodedObject(body);
    EXPECT_FALSE(encoded.contains(s("category_id")));
    EXPECT_EQ(encoded.value(s("tag_ids")), QJsonValue(QJsonArray()));
}

// Python's json module reads the body as the server will: every key, kind and text.
TEST(RecordedTourRecords, PythonReadsTheCreateBody)
{
    RecordedTourCreateRequest body;
    body.name = s("Créer une facture");
    body.summary = s("Line one\nline \"two\"");
    body.description = s("<p>Tab\tand emoji 😀</p>");
    body.categoryId = 4;
    body.tagIds = {1, 9007199254740993LL};
    body.url = s("https://erp.example.com/odoo/action-1?x=1&y=2");
    body.steps = {sectionRow(s("Billing")), stepRow()};

    const char *script = R"PY(
import json, sys
def no_null(v):
    if v is None: raise SystemExit("null in body")
    if isinstance(v, dict): [no_null(x) for x in v.values()]
    if isinstance(v, list): [no_null(x) for x in v]
body = json.load(sys.stdin.buffer)
sys.stdout.reconfigure(encoding="utf-8")
no_null(body)
assert isinstance(body["tag_ids"][1], int), "tag id is not an integer"
assert isinstance(body["steps"][1]["fragile"], bool)
print(json.dumps(body, sort_keys=True, ensure_ascii=False, separators=(",", ":")))
)PY";
    const ToolRun run =
        runTool(s("python3"), {s("-c"), QString::fromUtf8(script)}, encodeJsonRecord(body));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(
        QString::fromUtf8(run.output.trimmed()),
        s(R"({"category_id":4,"description":"<p>Tab\tand emoji 😀</p>","name":"Créer une facture",)"
          R"("steps":[{"app_name":"","content":"Billing","dirty_screenshot":false,"display_type":"line_section",)"
          R"("element_info":"","fragile":false,"in_modal":false,"marker_x":0,"marker_y":0,"meta_json":"",)"
          R"("name":"Billing","position":"","run":"","step_url":"","trigger":""},)"
          R"({"app_name":"Firefox","content":"Click “Save”","dirty_screenshot":false,"display_type":"click",)"
          R"("element_info":"{}","fragile":true,"in_modal":false,"marker_x":12.5,"marker_y":100,)"
          R"("meta_json":"{\"k\":1}","name":"","position":"bottom","run":"click",)"
          R"("screenshot_b64":"iVBORw0KGgo=","screenshot_group":"shot-1",)"
          R"("step_url":"https://erp.example.com/odoo/sales","trigger":"button.save"}],)"
          R"("summary":"Line one\nline \"two\"","tag_ids":[1,9007199254740993],)"
          R"("url":"https://erp.example.com/odoo/action-1?x=1&y=2"})"));
}

TEST(RecordedTourRecords, DecodeAnswers)
{
    runDecodeCases<RecordedTourCreateResponse>({
        {"full", R"({"tour_id": 5, "step_count": 3, "write_date": "2026-03-01 09:00:00"})",
         [](const RecordedTourCreateResponse &r) {
             EXPECT_EQ(r.writeDate, s("2026-03-01 09:00:00"));
         }},
        {"minimal", R"({"tour_id": 5, "step_count": 0})",
         [](const RecordedTourCreateResponse &r) { EXPECT_FALSE(r.writeDate); }},
        {"no count", R"({"tour_id": 5})", {}},
    });
    runDecodeCases<RecordedTourListResponse>({
        {"full",
         R"({"tours": [{"id": 1, "name": "A", "summary": "s", "step_count": 3, "category_name": "C",
             "tag_names": ["x"], "write_date": "w", "can_delete": false}], "total": 41})",
         [](const RecordedTourListResponse &r) {
             const RecordedTourListItem &t = r.tours.at(0);
             EXPECT_EQ(t.stepCount, 3);
             EXPECT_EQ(t.tagNames, QStringList{s("x")});
             EXPECT_FALSE(t.canDelete);
             EXPECT_EQ(r.total, 41);
         }},
        {"row with defaults",
         R"({"tours": [{"id": 1, "name": "A", "can_delete": null}], "total": 1})",
         [](const RecordedTourListResponse &r) {
             const RecordedTourListItem &t = r.tours.at(0);
             EXPECT_EQ(t.stepCount, 0);
             EXPECT_TRUE(t.tagNames.isEmpty());
             EXPECT_EQ(t.writeDate, QString());
             EXPECT_TRUE(t.canDelete);
             EXPECT_FALSE(t.summary || t.categoryName);
         }},
        {"count as text",
         R"({"tours": [{"id": 1, "name": "A", "step_count": "3"}], "total": 1})",
         {}},
        {"no total", R"({"tours": []})", {}},
    });
    runDecodeCases<RecordedTourFetchResponse>({
        {"full",
         R"({"id": 7, "name": "A", "summary": "s", "description": "<p>d</p>", "category_id": 4,
             "tag_ids": [1, 2], "url": "u", "write_date": "w", "steps": [
               {"step_id": 70, "sequence": 1, "display_type": "line_section", "name": "Intro",
                "content": "Intro", "fragile": false, "in_modal": false},
               {"step_id": 71, "sequence": 2, "display_type": "click", "content": "c", "trigger": "t",
                "run": "r", "position": "p", "element_info": "e", "fragile": true, "in_modal": true,
                "step_url": "su", "meta_json": "{}", "app_name": "Files",
                "screenshot_url": "/web/image/9", "screenshot_id": 9, "marker_x": 12.5, "marker_y": 40}]})",
         [](const RecordedTourFetchResponse &r) {
             EXPECT_EQ(r.tagIds, (QList<qint64>{1, 2}));
             ASSERT_EQ(r.steps.size(), 2);
             EXPECT_EQ(r.steps[1].screenshotUrl, s("/web/image/9"));
             EXPECT_EQ(r.steps[1].screenshotId, 9);
             EXPECT_EQ(r.steps[1].markerY, 40.0);
         }},
        {"minimal", R"({"id": 7, "name": "A", "url": "", "tag_ids": null, "steps": [
               {"step_id": 70, "sequence": 1, "fragile": false, "in_modal": false}]})",
         [](const RecordedTourFetchResponse &r) {
             EXPECT_TRUE(r.tagIds.isEmpty());
             EXPECT_FALSE(r.summary || r.description || r.categoryId || r.writeDate);
             EXPECT_FALSE(r.steps[0].displayType || r.steps[0].markerX || r.steps[0].screenshotUrl);
         }},
        {"no url", R"({"id": 7, "name": "A", "steps": []})", {}},
        {"step without fragile",
         R"({"id": 7, "name": "A", "url": "", "steps": [
               {"step_id": 70, "sequence": 1, "in_modal": false}]})",
         {}},
        {"step without sequence",
         R"({"id": 7, "name": "A", "url": "", "steps": [
               {"step_id": 70, "fragile": false, "in_modal": false}]})",
         {}},
    });
    runDecodeCases<RecordedTourDeleteResponse>({
        {"deleted", R"({"deleted": true})",
         [](const RecordedTourDeleteResponse &r) { EXPECT_TRUE(r.deleted); }},
        {"empty", "{}", {}},
    });
}
