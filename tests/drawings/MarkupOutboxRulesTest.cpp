#include "drawings/MarkupOutboxRules.h"

#include <gtest/gtest.h>

namespace {

namespace Rules = MarkupOutboxRules;

JsonValue ruleJson(const char *text)
{
    return JsonValue::parse(text);
}

JsonObject ruleObject(const char *text)
{
    return *JsonValue::parse(text).object();
}

MarkupOp ruleOp(qint64 seq, const char *uuid, MarkupOpKind kind,
                MarkupOpState state = MarkupOpState::Pending, double nextAttemptAt = 0,
                std::optional<qint64> baseVersion = std::nullopt, qint64 sheet = 1)
{
    MarkupOp made;
    made.seq = seq;
    made.sheetRevisionId = sheet;
    made.uuid = QString::fromUtf8(uuid);
    made.kind = kind;
    made.state = state;
    made.nextAttemptAt = nextAttemptAt;
    made.baseVersion = baseVersion;
    return made;
}

QList<qint64> ruleSeqs(const QList<MarkupOp> &ops)
{
    QList<qint64> numbers;
    for (const MarkupOp &each : ops)
        numbers.append(each.seq);
    return numbers;
}

} // namespace

TEST(MarkupOutboxRulesTest, MetaKeysAreTheServersFifteen)
{
    EXPECT_EQ(Rules::metaKeys().size(), 15);
    for (const char *key : {"author_id", "write_version", "value", "label", "pending_conflict"})
        EXPECT_TRUE(Rules::metaKeys().contains(QString::fromUtf8(key))) << key;
    for (const char *key : {"id", "pending_comment", "type"})
        EXPECT_FALSE(Rules::metaKeys().contains(QString::fromUtf8(key))) << key;
}

TEST(MarkupOutboxRulesTest, Clean)
{
    struct Row
    {
        const char *name;
        const char *object;
        const char *expected;
    };
    const Row rows[] = {
        {"meta keys go, id is replaced", R"({"id":"old","author_id":3,"value":"x","type":"line"})",
         R"({"id":"u1","type":"line"})"},
        {"nested meta keys stay", R"({"style":{"author_id":3,"label":"a"}})",
         R"({"id":"u1","style":{"author_id":3,"label":"a"}})"},
        {"pending_comment stays", R"({"pending_comment":"hi","status":"open"})",
         R"({"id":"u1","pending_comment":"hi"})"},
        {"empty object gains id", "{}", R"({"id":"u1"})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JsonValue(Rules::clean(ruleObject(row.object), QStringLiteral("u1"))),
                  ruleJson(row.expected));
    }
}

TEST(MarkupOutboxRulesTest, Same)
{
    struct Row
    {
        const char *local;
        const char *server;
        bool same;
    };
    const Row rows[] = {
        // Only meta keys, "id" and "pending_comment" differ, also missing on one side.
        {R"({"x":1,"author_name":"A","id":"a","pending_comment":"c"})",
         R"({"x":1,"author_name":"B","id":"b"})", true},
        {R"({"x":1})", R"({"x":1,"status":"open","write_version":4,"locked":true})", true},
        {R"({"s":{"x":1,"modified":1}})", R"({"s":{"x":1}})", true},
        // A key with null on one side only.
        {R"({"x":1})", R"({"x":1,"y":null})", false},
        {R"({"x":null})", R"({"x":null})", true},
        // Numbers: tolerance 1e-6 relative to the first argument, at least absolute 1e-6.
        {"1", "1.0000005", true},
        {"1000", "1000.0009", true},
        {"1000", "1000.002", false},
        {"0", "0.0000009", true},
        {"0", "0.000002", false},
        {"1", "true", false},
        {"1", "\"1\"", false},
        {"null", "0", false},
        {"[1,2]", "[2,1]", false},
        {"[]", "[]", true},
        {"[1]", "[1,1]", false},
        {"\"caf\\u00e9\"", "\"cafe\\u0301\"", true},
        {"true", "false", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.local) + " vs " + row.server);
        EXPECT_EQ(Rules::same(ruleJson(row.local), ruleJson(row.server)), row.same);
    }
    // The tolerance comes from the first argument only.
    EXPECT_FALSE(Rules::same(ruleJson("2000000"), ruleJson("2000002.0000015")));
    EXPECT_TRUE(Rules::same(ruleJson("2000002.0000015"), ruleJson("2000000")));
}

TEST(MarkupOutboxRulesTest, WirePerKind)
{
    struct Row
    {
        const char *name;
        MarkupOp op;
        const char *expected;
    };
    const auto with = [](MarkupOp made, const char *objectText,
                         std::optional<QString> carriedFrom = {},
                         std::optional<qint64> retargetFrom = {}) {
        if (objectText)
            made.object = ruleObject(objectText);
        made.carriedFromUuid = carriedFrom;
        made.retargetFrom = retargetFrom;
        return made;
    };
    const Row rows[] = {
        {"create sends the cleaned object, no top-level uuid",
         with(ruleOp(1, "u1", MarkupOpKind::Create), R"({"t":"line","author_id":1,"id":"x"})"),
         R"({"op":"create","object":{"id":"u1","t":"line"}})"},
        {"create with a comment typed alongside",
         with(ruleOp(1, "u1", MarkupOpKind::Create), R"({"pending_comment":"look"})",
              QStringLiteral("u0"), 6),
         R"({"op":"create","object":{"id":"u1"},"comment":"look","carried_from_uuid":"u0","retarget_from_sheet_revision_id":6})"},
        {"create with an empty comment sends none",
         with(ruleOp(1, "u1", MarkupOpKind::Create), R"({"pending_comment":""})"),
         R"({"op":"create","object":{"id":"u1"}})"},
        {"create with a comment that is no text sends none",
         with(ruleOp(1, "u1", MarkupOpKind::Create), R"({"pending_comment":5})"),
         R"({"op":"create","object":{"id":"u1"}})"},
        {"update without base version sends 0, never its comment",
         with(ruleOp(2, "u1", MarkupOpKind::Update), R"({"t":"a","pending_comment":"x"})"),
         R"({"op":"update","uuid":"u1","write_version":0,"object":{"id":"u1","t":"a"}})"},
        {"update with base version and retarget",
         with(ruleOp(2, "u1", MarkupOpKind::Update, MarkupOpState::Pending, 0, 7), nullptr, {}, 3),
         R"({"op":"update","uuid":"u1","write_version":7,"object":{"id":"u1"},"retarget_from_sheet_revision_id":3})"},
        {"delete sends no object even when it holds one",
         with(ruleOp(3, "u1", MarkupOpKind::Delete, MarkupOpState::Pending, 0, 9), R"({"t":"a"})"),
         R"({"op":"delete","uuid":"u1","write_version":9})"},
        {"comment",
         with(ruleOp(4, "u1", MarkupOpKind::Comment),
              R"({"comment_uuid":"c1","body":"hello","extra":1})", {}, 2),
         R"({"op":"comment","uuid":"u1","comment_uuid":"c1","body":"hello"})"},
        {"comment without object", ruleOp(4, "u1", MarkupOpKind::Comment),
         R"({"op":"comment","uuid":"u1","comment_uuid":null,"body":""})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Rules::wire(row.op).text().toStdString(),
                  ruleJson(row.expected).text().toStdString());
    }
}

TEST(MarkupOutboxRulesTest, SelectBatch)
{
    using K = MarkupOpKind;
    using S = MarkupOpState;
    const double now = 1000;
    struct Row
    {
        const char *name;
        QList<MarkupOp> ops;
        qint64 max;
        QList<qint64> expected;
    };
    const Row rows[] = {
        {"max 0 gives nothing", {ruleOp(1, "a", K::Create)}, 0, {}},
        {"no op of the sheet", {ruleOp(1, "a", K::Create, S::Pending, 0, {}, 2)}, 500, {}},
        {"seq order whatever the input order",
         {ruleOp(3, "c", K::Create), ruleOp(1, "a", K::Create), ruleOp(2, "b", K::Create)},
         500,
         {1, 2, 3}},
        {"an update without base version waits for the create before it",
         {ruleOp(1, "a", K::Create), ruleOp(2, "a", K::Update), ruleOp(3, "b", K::Create)},
         500,
         {1, 3}},
        {"an update with base version goes along",
         {ruleOp(1, "a", K::Update, S::Pending, 0, 4), ruleOp(2, "a", K::Update, S::Pending, 0, 4)},
         500,
         {1, 2}},
        {"blocked behind an op not yet due",
         {ruleOp(1, "a", K::Update, S::Pending, now + 1, 4),
          ruleOp(2, "b", K::Update, S::Pending, 0, 4), ruleOp(3, "a", K::Update, S::Pending, 0, 4)},
         500,
         {2}},
        {"due exactly now", {ruleOp(1, "a", K::Create, S::Pending, now)}, 500, {1}},
        {"blocked behind inflight",
         {ruleOp(1, "a", K::Update, S::Inflight, 0, 4),
          ruleOp(2, "a", K::Update, S::Pending, 0, 4)},
         500,
         {}},
        {"blocked behind conflict",
         {ruleOp(1, "a", K::Update, S::Conflict, 0, 4),
          ruleOp(2, "a", K::Delete, S::Pending, 0, 4)},
         500,
         {}},
        {"blocked behind superseded",
         {ruleOp(1, "a", K::Update, S::Superseded, 0, 4), ruleOp(2, "a", K::Comment),
          ruleOp(3, "b", K::Create)},
         500,
         {3}},
        {"blocked behind rejected",
         {ruleOp(1, "a", K::Create, S::Rejected), ruleOp(2, "a", K::Update, S::Pending, 0, 1)},
         500,
         {}},
        {"held on another sheet blocks nothing here",
         {ruleOp(1, "a", K::Update, S::Conflict, 0, 4, 2),
          ruleOp(2, "a", K::Update, S::Pending, 0, 4)},
         500,
         {2}},
        {"max cuts in seq order",
         {ruleOp(1, "a", K::Create), ruleOp(2, "b", K::Create), ruleOp(3, "c", K::Create)},
         2,
         {1, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ruleSeqs(Rules::selectBatch(row.ops, 1, now, row.max)), row.expected);
    }

    QList<MarkupOp> many;
    for (qint64 seq = 600; seq >= 1; --seq)
        many.append(ruleOp(seq, QByteArray::number(seq).constData(), K::Create));
    const QList<MarkupOp> batch = Rules::selectBatch(many, 1, now, 500);
    ASSERT_EQ(batch.size(), 500);
    EXPECT_EQ(batch.first().seq, 1);
    EXPECT_EQ(batch.last().seq, 500);
}

TEST(MarkupOutboxRulesTest, BackOffDoublesToTheCapWithJitter)
{
    struct Row
    {
        qint64 attempts;
        double random;
        double delay;
    };
    const Row rows[] = {
        {0, 0.5, 2},   {1, 0.5, 2},    {2, 0.5, 4},     {3, 0.0, 6.4},
        {9, 0.5, 512}, {10, 0.5, 900}, {12, 1.0, 1080}, {200, 0.0, 720},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attempts);
        EXPECT_DOUBLE_EQ(Rules::backOffDelay(row.attempts, row.random), row.delay);
    }
}
