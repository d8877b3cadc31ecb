#include "drawings/viewer/DrawingEditorBridge.h"

#include "support/Utf8.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

#include <QDir>
#include <QStringList>

using namespace DrawingEditorBridge;

namespace {

const QString resourceFolder = QStringLiteral(":/orvelo/DrawingEditor");

JsonValue parsed(const char *json)
{
    return JsonValue::parse(QByteArray(json));
}

JsonArray arrayOf(const char *json)
{
    return *parsed(json).array();
}

void expectJson(const JsonValue &actual, const std::string &expected)
{
    EXPECT_TRUE(actual == JsonValue::parse(QByteArray::fromStdString(expected)))
        << "got  " << actual.text().toStdString() << "\nwant " << expected;
}

// Rows of sheet revision 7 from {"uuid", "object", "serverVersion"?, "serverObject"?}.
QList<LocalMarkup> rowsOf(const char *json)
{
    QList<LocalMarkup> rows;
    for (const JsonValue &value : arrayOf(json)) {
        JsonObject row = *value.object();
        row.insert(QStringLiteral("sheetRevisionId"), 7);
        rows.append(LocalMarkup::fromJson(row));
    }
    return rows;
}

// Ops from {"seq", "uuid", "kind", "state"?, "object"?, "lastError"?, "server"?}; a
// missing state is pending.
QList<MarkupOp> opsOf(const char *json)
{
    QList<MarkupOp> ops;
    for (const JsonValue &value : arrayOf(json)) {
        JsonObject op = *value.object();
        op.insert(QStringLiteral("sheetRevisionId"), 7);
        if (!op.contains(QStringLiteral("state")))
            op.insert(QStringLiteral("state"), QStringLiteral("pending"));
        op.insert(QStringLiteral("attempts"), 0);
        op.insert(QStringLiteral("nextAttemptAt"), 0);
        op.insert(QStringLiteral("createdAt"), 0);
        ops.append(MarkupOp::fromJson(op));
    }
    return ops;
}

JsonArray decisionsJson(const QList<std::pair<qint64, MarkupDecision>> &decisions)
{
    JsonArray json;
    for (const auto &[seq, decision] : decisions)
        json.append(JsonValue(JsonArray{seq, rawValue(decision)}));
    return json;
}

JsonArray seqsJson(const QList<qint64> &seqs)
{
    JsonArray json;
    for (qint64 seq : seqs)
        json.append(seq);
    return json;
}

JsonArray editorOpsJson(const QList<EditorMarkupOp> &ops)
{
    JsonArray json;
    for (const EditorMarkupOp &op : ops) {
        const char *kinds[] = {"create", "update", "delete", "comment"};
        JsonObject item{{QStringLiteral("kind"), s(kinds[int(op.kind)])},
                        {QStringLiteral("uuid"), op.uuid}};
        if (op.kind == EditorMarkupOp::Kind::Create || op.kind == EditorMarkupOp::Kind::Update)
            item.insert(QStringLiteral("object"), op.object);
        else if (!op.object.isEmpty())
            item.insert(QStringLiteral("unexpected object"), op.object);
        json.append(item);
    }
    return json;
}

} // namespace

TEST(DrawingEditorBridgeTest, PageFileTable)
{
    struct Row
    {
        const char *path;
        const char *file; // under the folder; nullptr when nothing is served
        const char *mime;
    };
    const char *html = "text/html; charset=utf-8";
    const char *script = "text/javascript; charset=utf-8";
    const Row rows[] = {
        {"/drawing.html", "drawing.html", html},
        {"//drawing.html", "drawing.html", html},
        {"/DRAWING.HTML", "DRAWING.HTML", html},
        {"/vendor/pdf.worker.js", "vendor/pdf.worker.js", script},
        {"/app/Main.MJS", "app/Main.MJS", script},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/data/fixture.Json", "data/fixture.Json", "application/json"},
        {"/a//b.js/", "a/b.js", script},
        {"/x.tar.js", "x.tar.js", script},
        // Percent escapes are names here, never decoded into a way out.
        {"/%2e%2e/x.js", "%2e%2e/x.js", script},
        {"/", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"///", nullptr, nullptr},
        {"/../secret.json", nullptr, nullptr},
        {"/a/../../secret.json", nullptr, nullptr},
        {"/./drawing.html", nullptr, nullptr},
        {"/.hidden.js", nullptr, nullptr},
        {"/.config/x.js", nullptr, nullptr},
        {"/x.png", nullptr, nullptr},
        {"/sheet.pdf", nullptr, nullptr},
        {"/README", nullptr, nullptr},
        {"/vendor/", nullptr, nullptr},
        {"/x.", nullptr, nullptr},
        {"/x.html.png", nullptr, nullptr},
        {"/js", nullptr, nullptr},
    };
    for (const QString &folder : {resourceFolder, s("/srv/page/DrawingEditor/")}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.path) + " in " + folder.toStdString());
            const std::optional<PageFile> file = pageFile(s(row.path), folder);
            if (!row.file) {
                EXPECT_EQ(file, std::nullopt) << file->path.toStdString();
                continue;
            }
            ASSERT_TRUE(file);
            const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
            EXPECT_EQ(file->path, base + s(row.file));
            EXPECT_EQ(file->mime, QByteArray(row.mime));
        }
    }
    // A NUL would end the name where the file is opened, after ".js" chose the type.
    EXPECT_EQ(pageFile(QStringLiteral("/secret.db") + QChar(u'\0') + QStringLiteral(".js"),
                       resourceFolder),
              std::nullopt);
    // Without a folder the joined path would start at the disk's root.
    EXPECT_EQ(pageFile(QStringLiteral("/drawing.html"), QString()), std::nullopt);
}

// Whatever path a page or a link asks for, a served file lies strictly inside the
// folder, is not hidden and has a type from the list; a harmless path is served.
TEST(DrawingEditorBridgeTest, PageFileStaysInsideItsFolder)
{
    const QStringList pieces = {s(".."),     s("."),      s(".x"),        s("a"),
                                s("b.js"),   s("C.HTML"), s(""),          s("%2e%2e"),
                                s("/"),      s("d.css"),  s("e.json"),    s("f.mjs"),
                                s("g.png"),  s("..."),    s(".h.js"),     s("i.js.."),
                                s("j k.js"), s("~"),      s("..%2fx.js"), s("\\..\\x.js")};
    const QStringList folders = {resourceFolder, s("/srv/page/DrawingEditor"),
                                 s("/srv/page/DrawingEditor/"), s("relative/Editor")};
    const QStringList allowed = {s("html"), s("js"), s("mjs"), s("css"), s("json")};

    std::mt19937 random(36101);
    int served = 0;
    for (int round = 0; round < 4000; ++round) {
        QString path = random() % 4 == 0 ? QString() : s("/");
        const int count = 1 + int(random() % 5);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                path += u'/';
            path += pieces[random() % pieces.size()];
        }
        const QString &folder = folders[random() % folders.size()];
        SCOPED_TRACE(path.toStdString() + " in " + folder.toStdString());

        const std::optional<PageFile> file = pageFile(path, folder);
        const QStringList named = path.split(u'/', Qt::SkipEmptyParts);
        const bool harmless =
            !named.isEmpty() &&
            std::none_of(named.begin(), named.end(),
                         [](const QString &piece) { return piece.startsWith(u'.'); }) &&
            allowed.contains(named.last().section(u'.', -1).toLower()) &&
            named.last().contains(u'.');
        EXPECT_EQ(file.has_value(), harmless);
        if (!file)
            continue;
        ++served;

        const QString root = QDir::cleanPath(folder) + u'/';
        const QString joined = QDir::cleanPath(file->path);
        ASSERT_TRUE(joined.startsWith(root)) << joined.toStdString();
        const QStringList inside = joined.sliced(root.size()).split(u'/');
        ASSERT_FALSE(inside.isEmpty());
        for (const QString &component : inside) {
            EXPECT_FALSE(component.isEmpty());
            EXPECT_FALSE(component.startsWith(u'.')) << component.toStdString();
        }
        // Nothing was dropped by the canonical form: no piece could climb or vanish.
        EXPECT_EQ(inside, named);
        const QString extension = inside.last().section(u'.', -1).toLower();
        ASSERT_TRUE(allowed.contains(extension)) << extension.toStdString();
        const QByteArray expected = extension == u"html"   ? "text/html; charset=utf-8"
                                    : extension == u"css"  ? "text/css; charset=utf-8"
                                    : extension == u"json" ? "application/json"
                                                           : "text/javascript; charset=utf-8";
        EXPECT_EQ(file->mime, expected);
    }
    // The generator must reach both outcomes often for the property to mean anything.
    EXPECT_GT(served, 400);
    EXPECT_LT(served, 3600);
}

TEST(DrawingEditorBridgeTest, UuidOfAChangeItem)
{
    const std::pair<const char *, const char *> rows[] = {
        {R"({"uuid": "m1", "object": {"id": "m2"}})", "m1"},
        {R"({"object": {"id": "m2"}})", "m2"},
        {R"({"uuid": 5, "object": {"id": "m2"}})", "m2"},
        {R"({"uuid": "", "object": {"id": "m2"}})", ""},
        {R"({"object": {"id": 3}})", ""},
        {R"({"object": "m2", "id": "m3"})", ""},
        {R"({})", ""},
        {R"("m1")", ""},
        {R"(["m1"])", ""},
        {R"(null)", ""},
    };
    for (const auto &[item, uuid] : rows)
        EXPECT_EQ(uuidOf(parsed(item)), s(uuid)) << item;
}

TEST(DrawingEditorBridgeTest, EditorOpsOfChangeItems)
{
    struct Row
    {
        const char *name;
        const char *items;
        const char *ops;
    };
    const Row rows[] = {
        {"delete needs no object", R"([{"op": "delete", "uuid": "m1"}])",
         R"([{"kind": "delete", "uuid": "m1"}])"},
        {"delete takes its uuid from the object",
         R"([{"op": "delete", "object": {"id": "m1", "x": 1}}])",
         R"([{"kind": "delete", "uuid": "m1"}])"},
        {"update without uuid takes the object's id",
         R"([{"op": "update", "object": {"id": "m1", "x": 2}}])",
         R"([{"kind": "update", "uuid": "m1", "object": {"id": "m1", "x": 2}}])"},
        {"the item's uuid wins over the object's id",
         R"([{"op": "update", "uuid": "m1", "object": {"id": "m9"}}])",
         R"([{"kind": "update", "uuid": "m1", "object": {"id": "m9"}}])"},
        {"a create's comment is kept as typed",
         R"([{"op": "create", "uuid": "m1", "object": {"x": 1}, "comment": "  Check\n"}])",
         R"([{"kind": "create", "uuid": "m1",
              "object": {"x": 1, "pending_comment": "  Check\n"}}])"},
        {"a blank comment is none",
         R"([{"op": "create", "uuid": "m1", "object": {"x": 1}, "comment": " \n\t "},
             {"op": "create", "uuid": "m2", "object": {"x": 2}, "comment": ""},
             {"op": "create", "uuid": "m3", "object": {"x": 3}, "comment": 7}])",
         R"([{"kind": "create", "uuid": "m1", "object": {"x": 1}},
             {"kind": "create", "uuid": "m2", "object": {"x": 2}},
             {"kind": "create", "uuid": "m3", "object": {"x": 3}}])"},
        {"an update's comment is not read",
         R"([{"op": "update", "uuid": "m1", "object": {"x": 1}, "comment": "Hi"}])",
         R"([{"kind": "update", "uuid": "m1", "object": {"x": 1}}])"},
        {"skipped items leave the others in order",
         R"([{"op": "create", "uuid": "m1"},
             {"op": "create", "uuid": "m1", "object": [1]},
             {"op": "update", "uuid": "m2"},
             {"op": "move", "uuid": "m3", "object": {}},
             {"op": "Delete", "uuid": "m3"},
             {"op": 1, "uuid": "m3"},
             {"uuid": "m3", "object": {}},
             {"op": "delete", "uuid": ""},
             {"op": "delete"},
             {"op": "delete", "object": {"id": null}},
             "delete",
             null,
             {"op": "delete", "uuid": "m4"},
             {"op": "create", "object": {"id": "m5"}}])",
         R"([{"kind": "delete", "uuid": "m4"},
             {"kind": "create", "uuid": "m5", "object": {"id": "m5"}}])"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectJson(editorOpsJson(editorOps(arrayOf(row.items))), row.ops);
    }
}

TEST(DrawingEditorBridgeTest, ShownRows)
{
    struct Row
    {
        const char *name;
        const char *rows;
        const char *ops;
        std::optional<qint64> userId;
        const char *shown;
    };
    const Row rows[] = {
        {"a row with its author and nothing waiting keeps its own values",
         R"([{"uuid": "m1", "serverVersion": 4, "serverObject": {"author_id": 9, "status": "done"},
              "object": {"id": "old", "author_id": 2, "author_name": "Ann",
                         "pending_conflict": {"x": 1}, "x": 1}}])",
         "[]", 5, R"([{"id": "m1", "author_id": 2, "author_name": "Ann", "x": 1}])"},
        {"a waiting change shows the server's author, status and version",
         R"([{"uuid": "m1", "serverVersion": 4,
              "serverObject": {"author_id": 9, "author_name": "Bo", "status": "closed"},
              "object": {"author_id": 2, "author_name": "Ann", "status": "open",
                         "write_version": 1, "x": 1}}])",
         R"([{"seq": 1, "uuid": "m1", "kind": "update", "state": "rejected"}])", 5,
         R"([{"id": "m1", "author_id": 9, "author_name": "Bo", "status": "closed",
              "write_version": 4, "pending": true, "x": 1}])"},
        {"a waiting change without a server copy is the user's",
         R"([{"uuid": "m1", "object": {"author_id": 2, "x": 1}}])",
         R"([{"seq": 1, "uuid": "m1", "kind": "create"}])", 5,
         R"([{"id": "m1", "author_id": 5, "author_name": "Me", "status": "open",
              "write_version": 0, "pending": true, "x": 1}])"},
        {"a row without an author is filled without the pending flag",
         R"([{"uuid": "m1", "serverVersion": 3, "serverObject": {"author_name": "Bo"},
              "object": {"x": 1}},
             {"uuid": "m2", "object": {"x": 2}}])",
         "[]", std::nullopt,
         R"([{"id": "m1", "author_id": null, "author_name": "Bo", "status": "open",
              "write_version": 3, "x": 1},
             {"id": "m2", "author_id": null, "author_name": "Me", "status": "open",
              "write_version": 0, "x": 2}])"},
        {"the server's author counts whatever its type",
         R"([{"uuid": "m1", "serverObject": {"author_id": null, "status": 3}, "object": {}}])",
         "[]", 5,
         R"([{"id": "m1", "author_id": null, "author_name": "Me", "status": 3,
              "write_version": 0}])"},
        {"waiting comments alone leave a row unchanged but listed",
         R"([{"uuid": "m1", "object": {"author_id": 2, "x": 1}}])",
         R"([{"seq": 1, "uuid": "m1", "kind": "comment", "object": {"body": "First"}},
             {"seq": 2, "uuid": "m2", "kind": "comment", "object": {"body": "Other"}},
             {"seq": 3, "uuid": "m1", "kind": "comment", "object": {"comment_uuid": "c"}},
             {"seq": 4, "uuid": "m1", "kind": "comment"},
             {"seq": 5, "uuid": "m1", "kind": "comment", "state": "rejected",
              "object": {"body": 12}}])",
         5, R"([{"id": "m1", "author_id": 2, "x": 1, "pending_comments": ["First", "", "", 12]}])"},
        {"flags sent back by the page do not outlive what they marked",
         R"([{"uuid": "m1", "object": {"author_id": 2, "pending": true,
                                       "pending_comments": ["Old"]}},
             {"uuid": "m2", "object": {"pending": true}}])",
         "[]", 5,
         R"([{"id": "m1", "author_id": 2},
             {"id": "m2", "author_id": 5, "author_name": "Me", "status": "open",
              "write_version": 0}])"},
        {"every row is shown, in order, even two of one uuid",
         R"([{"uuid": "m2", "object": {"author_id": 1}},
             {"uuid": "m1", "object": {"author_id": 1, "n": 1}},
             {"uuid": "m1", "object": {"author_id": 1, "n": 2}}])",
         R"([{"seq": 1, "uuid": "m1", "kind": "delete"}])", 5,
         R"([{"id": "m2", "author_id": 1},
             {"id": "m1", "author_id": 5, "author_name": "Me", "status": "open",
              "write_version": 0, "pending": true, "n": 1},
             {"id": "m1", "author_id": 5, "author_name": "Me", "status": "open",
              "write_version": 0, "pending": true, "n": 2}])"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectJson(shown(rowsOf(row.rows), opsOf(row.ops), row.userId, QStringLiteral("Me")),
                   row.shown);
    }
}

TEST(DrawingEditorBridgeTest, SaveResults)
{
    struct Row
    {
        const char *name;
        const char *items;
        const char *rows;
        const char *ops;
        std::string results;
        const char *decisions;
    };
    // m1 is filled and the server has version 4 of it; m2 was never stored there.
    const char *sheet = R"([
        {"uuid": "m1", "serverVersion": 4, "serverObject": {"author_id": 9, "author_name": "Bo"},
         "object": {"x": 1}},
        {"uuid": "m2", "object": {"author_id": 5, "x": 2}},
        {"uuid": "m1", "object": {"x": "shadowed"}}])";
    const char *waitingM1 = R"({"id": "m1", "x": 1, "author_id": 9, "author_name": "Bo",
                                "status": "open", "write_version": 4, "pending": true})";
    const Row rows[] = {
        {"nothing waits", R"([{"op": "update", "uuid": "m1", "object": {}},
                             {"op": "create", "uuid": "m2", "object": {}},
                             {"op": "delete", "uuid": "m1"}])",
         sheet, R"([{"seq": 1, "uuid": "m1", "kind": "comment", "object": {"body": "B"}}])",
         R"([{"uuid": "m1", "op": "update", "status": "ok", "write_version": 4,
              "markup": {"id": "m1", "x": 1, "author_id": 9, "author_name": "Bo",
                         "status": "open", "write_version": 4}},
             {"uuid": "m2", "op": "create", "status": "ok",
              "markup": {"id": "m2", "author_id": 5, "x": 2}},
             {"uuid": "m1", "op": "delete", "status": "ok"}])",
         "[]"},
        {"queued, without waiting comments and without a markup for a delete",
         R"([{"op": "update", "object": {"id": "m1"}},
             {"op": "delete", "uuid": "m1"},
             {"op": "update", "uuid": "m9", "object": {}}])",
         sheet,
         R"([{"seq": 1, "uuid": "m1", "kind": "update", "state": "inflight"},
             {"seq": 2, "uuid": "m1", "kind": "comment", "object": {"body": "B"}},
             {"seq": 3, "uuid": "m9", "kind": "delete"}])",
         (std::string(R"([{"uuid": "m1", "op": "update", "status": "queued", "markup": )") +
          waitingM1 + R"(},
             {"uuid": "m1", "op": "delete", "status": "queued"},
             {"uuid": "m9", "op": "update", "status": "queued"}])"),
         "[]"},
        {"a superseded revision is told in the server's words or ours",
         R"([{"op": "update", "uuid": "m1", "object": {}},
             {"op": "update", "uuid": "m2", "object": {}}])",
         sheet,
         R"([{"seq": 1, "uuid": "m1", "kind": "update"},
             {"seq": 2, "uuid": "m1", "kind": "update", "state": "superseded",
              "server": {"message": "Revision C replaced B."}},
             {"seq": 3, "uuid": "m1", "kind": "update", "state": "superseded",
              "server": {"message": "Later."}},
             {"seq": 4, "uuid": "m2", "kind": "update", "state": "superseded",
              "lastError": "Not this", "server": {"status": "superseded"}}])",
         (std::string(R"([{"uuid": "m1", "op": "update", "status": "queued",
              "message": "Revision C replaced B.", "markup": )") +
          waitingM1 + R"(},
             {"uuid": "m2", "op": "update", "status": "queued",
              "message": "This sheet has a newer revision.",
              "markup": {"id": "m2", "x": 2, "author_id": 5, "author_name": "Me",
                         "status": "open", "write_version": 0, "pending": true}}])"),
         "[]"},
        {"a conflict beats a rejection and brings the server's markup",
         R"([{"op": "update", "uuid": "m1", "object": {}}])", sheet,
         R"([{"seq": 3, "uuid": "m1", "kind": "update", "state": "rejected",
              "server": {"message": "Refused."}},
             {"seq": 4, "uuid": "m1", "kind": "update", "state": "conflict",
              "server": {"markup": {"id": "x", "x": 7}, "writeVersion": 6,
                         "message": "Bo moved it."}},
             {"seq": 5, "uuid": "m1", "kind": "update", "state": "conflict"}])",
         R"([{"uuid": "m1", "op": "update", "status": "conflict", "write_version": 6,
              "markup": {"id": "m1", "x": 7}, "message": "Bo moved it."}])",
         R"([[4, "keepServer"]])"},
        {"a conflict without the server's answer",
         R"([{"op": "delete", "uuid": "m1"}, {"op": "update", "uuid": "m2", "object": {}}])", sheet,
         R"([{"seq": 4, "uuid": "m1", "kind": "delete", "state": "conflict"},
             {"seq": 5, "uuid": "m2", "kind": "update", "state": "conflict",
              "lastError": "Not this", "server": {"status": "conflict"}}])",
         R"([{"uuid": "m1", "op": "delete", "status": "conflict",
              "message": "Someone else changed this markup meanwhile."},
             {"uuid": "m2", "op": "update", "status": "conflict",
              "message": "Someone else changed this markup meanwhile."}])",
         R"([[4, "keepServer"], [5, "keepServer"]])"},
        {"a rejection is told in the server's words, the last error or ours",
         R"([{"op": "update", "uuid": "m1", "object": {}},
             {"op": "update", "uuid": "m2", "object": {}},
             {"op": "create", "uuid": "m3", "object": {}}])",
         sheet,
         R"([{"seq": 1, "uuid": "m1", "kind": "update", "state": "superseded"},
             {"seq": 2, "uuid": "m1", "kind": "update", "state": "rejected",
              "lastError": "Not this", "server": {"message": "Locked."}},
             {"seq": 3, "uuid": "m1", "kind": "update", "state": "rejected"},
             {"seq": 6, "uuid": "m2", "kind": "update", "state": "rejected",
              "lastError": "HTTP 422", "server": {"status": "invalid"}},
             {"seq": 7, "uuid": "m3", "kind": "create", "state": "rejected"}])",
         R"([{"uuid": "m1", "op": "update", "status": "error", "message": "Locked."},
             {"uuid": "m2", "op": "update", "status": "error", "message": "HTTP 422"},
             {"uuid": "m3", "op": "create", "status": "error",
              "message": "The server refused this change."}])",
         R"([[2, "dismiss"], [6, "dismiss"], [7, "dismiss"]])"},
        {"every item gets a result, unreadable ones too",
         R"([{"op": "update", "object": {"x": 1}}, {"uuid": "m2", "op": 3}, "m1", null])", sheet,
         R"([{"seq": 1, "uuid": "m2", "kind": "update", "state": "conflict"}])",
         R"([{"uuid": "", "op": "update", "status": "ok"},
             {"uuid": "m2", "op": "", "status": "conflict",
              "message": "Someone else changed this markup meanwhile."},
             {"uuid": "", "op": "", "status": "ok"},
             {"uuid": "", "op": "", "status": "ok"}])",
         R"([[1, "keepServer"]])"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SaveResults saved =
            results(arrayOf(row.items), rowsOf(row.rows), opsOf(row.ops), 5, QStringLiteral("Me"));
        expectJson(saved.results, row.results);
        expectJson(decisionsJson(saved.decisions), row.decisions);
    }
}

TEST(DrawingEditorBridgeTest, CommentResults)
{
    struct Row
    {
        const char *name;
        const char *uuid;
        const char *ops;
        const char *result;
        const char *dismiss;
    };
    const char *sheet = R"([
        {"uuid": "m1", "serverVersion": 2, "object": {"x": 1}},
        {"uuid": "m1", "object": {"x": "shadowed"}},
        {"uuid": "m2", "object": {"author_id": 4}}])";
    const Row rows[] = {
        {"nothing waits", "m1", "[]",
         R"({"status": "ok", "markup": {"id": "m1", "x": 1, "author_id": null,
             "author_name": "Me", "status": "open", "write_version": 2}})",
         "[]"},
        {"no row to show", "m7", "[]", R"({"status": "ok"})", "[]"},
        {"a waiting comment on a markup with a waiting change", "m1",
         R"([{"seq": 1, "uuid": "m1", "kind": "update", "state": "rejected"},
             {"seq": 2, "uuid": "m1", "kind": "comment", "object": {"body": "Why?"}},
             {"seq": 3, "uuid": "m2", "kind": "comment", "state": "rejected"}])",
         R"({"status": "queued", "markup": {"id": "m1", "x": 1, "author_id": null,
             "author_name": "Me", "status": "open", "write_version": 2, "pending": true,
             "pending_comments": ["Why?"]}})",
         "[]"},
        {"a waiting comment alone does not mark its markup pending", "m2",
         R"([{"seq": 1, "uuid": "m2", "kind": "comment", "object": {"body": "Hm"}}])",
         R"({"status": "queued", "markup": {"id": "m2", "author_id": 4,
             "pending_comments": ["Hm"]}})",
         "[]"},
        {"refused comments are told in the server's words and all dismissed", "m2",
         R"([{"seq": 1, "uuid": "m2", "kind": "comment", "object": {"body": "A"}},
             {"seq": 3, "uuid": "m2", "kind": "comment", "state": "rejected",
              "lastError": "Not this", "server": {"message": "Comments are closed."}},
             {"seq": 4, "uuid": "m2", "kind": "update"},
             {"seq": 6, "uuid": "m2", "kind": "comment", "state": "rejected",
              "server": {"message": "Later."}}])",
         R"({"status": "error", "message": "Comments are closed."})", "[3, 6]"},
        {"a refusal without the server's words gives the last error", "m2",
         R"([{"seq": 5, "uuid": "m2", "kind": "comment", "state": "rejected",
              "lastError": "HTTP 500", "server": {"status": "failed"}}])",
         R"({"status": "error", "message": "HTTP 500"})", "[5]"},
        {"a refusal without any words", "m7",
         R"([{"seq": 5, "uuid": "m7", "kind": "comment", "state": "rejected"}])",
         R"({"status": "error", "message": "The comment could not be added."})", "[5]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommentResult comment = commentResult(s(row.uuid), rowsOf(sheet), opsOf(row.ops),
                                                    std::nullopt, QStringLiteral("Me"));
        expectJson(comment.result, row.result);
        expectJson(seqsJson(comment.dismiss), row.dismiss);
    }
}

TEST(DrawingEditorBridgeTest, ChangeEvents)
{
    struct Row
    {
        const char *name;
        const char *marks;
        QStringList previous;
        const char *deleted;
        QStringList ids;
    };
    const Row rows[] = {
        {"a kept, a dropped and a new markup",
         R"([{"id": "m1", "x": 1}, {"id": "m3"}, {"x": 2}, {"id": 4}, "m2", null])",
         {s("m1"), s("m2")},
         R"(["m2"])",
         {s("m1"), s("m3")}},
        {"the deleted are sorted by code point",
         "[]",
         {s("b"), s("\U0001F600"), s("C"), s("a"), s("\uFF01")},
         "[\"C\", \"a\", \"b\", \"\uFF01\", \"\U0001F600\"]",
         {}},
        {"a first event deletes nothing", R"([{"id": "m1"}, {"id": "m1"}])", {}, "[]", {s("m1")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QSet<QString> previous(row.previous.begin(), row.previous.end());
        const Change next = change(arrayOf(row.marks), previous);
        const JsonObject expected{{QStringLiteral("changed"), arrayOf(row.marks)},
                                  {QStringLiteral("deleted"), arrayOf(row.deleted)}};
        EXPECT_TRUE(JsonValue(next.payload) == JsonValue(expected))
            << JsonValue(next.payload).text().toStdString();
        EXPECT_EQ(next.ids, QSet<QString>(row.ids.begin(), row.ids.end()));
    }
}
