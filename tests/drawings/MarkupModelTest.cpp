#include "drawings/EditorMarkupOp.h"
#include "drawings/LocalMarkup.h"
#include "drawings/MarkupDecision.h"
#include "drawings/MarkupOp.h"
#include "foundation/RecordCodec.h"

#include <gtest/gtest.h>

namespace {

// A held op with every field present.
MarkupOp fullOp()
{
    MarkupOp op;
    op.seq = 42;
    op.sheetRevisionId = 7;
    op.uuid = QStringLiteral("m-1");
    op.kind = MarkupOpKind::Update;
    op.object =
        JsonObject{{QStringLiteral("id"), QStringLiteral("m-1")}, {QStringLiteral("x"), 1.5}};
    op.baseVersion = 3;
    op.state = MarkupOpState::Superseded;
    op.attempts = 2;
    op.nextAttemptAt = 1765000012.25;
    op.lastError = QStringLiteral("No connection");
    op.server = MarkupServerInfo{
        JsonObject{{QStringLiteral("id"), QStringLiteral("m-1")}},
        4,
        9,
        QStringLiteral("revised"),
        CarriedTo{QStringLiteral("m-9"), 1,
                  JsonObject{{QStringLiteral("id"), QStringLiteral("m-9")}}},
        QStringLiteral("superseded"),
        QStringLiteral("The sheet was revised."),
    };
    op.carriedFromUuid = QStringLiteral("m-0");
    op.retargetFrom = 6;
    op.createdAt = 1765000000;
    return op;
}

// The smallest payload that decodes.
JsonObject minimalPayload()
{
    return JsonObject{
        {QStringLiteral("seq"), 1},
        {QStringLiteral("sheetRevisionId"), 7},
        {QStringLiteral("uuid"), QStringLiteral("m-1")},
        {QStringLiteral("kind"), QStringLiteral("create")},
        {QStringLiteral("state"), QStringLiteral("pending")},
        {QStringLiteral("attempts"), 0},
        {QStringLiteral("nextAttemptAt"), 0},
        {QStringLiteral("createdAt"), 1765000000.5},
    };
}

} // namespace

TEST(MarkupModelTest, OpRoundTripsThroughItsJson)
{
    const MarkupOp op = fullOp();
    const QString text = JsonValue(op.toJson()).text();
    EXPECT_EQ(MarkupOp::fromJson(JsonValue::parse(text.toUtf8())), op);
    // Lower camel case keys, integral times as integers.
    for (const char *key : {"\"sheetRevisionId\":7", "\"nextAttemptAt\":1765000012.25",
                            "\"createdAt\":1765000000", "\"carriedTo\":{", "\"writeVersion\":1",
                            "\"currentSheetRevisionId\":9", "\"retargetFrom\":6"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << key << " in " << text.toStdString();
}

TEST(MarkupModelTest, AbsentOptionalsAreLeftOutAndReadBackAbsent)
{
    const MarkupOp op = MarkupOp::fromJson(minimalPayload());
    EXPECT_EQ(op.object, std::nullopt);
    EXPECT_EQ(op.baseVersion, std::nullopt);
    EXPECT_EQ(op.server, std::nullopt);
    EXPECT_EQ(op.createdAt, 1765000000.5);
    EXPECT_EQ(JsonValue(op.toJson()), JsonValue(minimalPayload()));

    JsonObject withNulls = minimalPayload();
    for (const char *key :
         {"object", "baseVersion", "lastError", "server", "carriedFromUuid", "retargetFrom"})
        withNulls.insert(QString::fromUtf8(key), JsonValue());
    withNulls.insert(QStringLiteral("somethingNewer"), QStringLiteral("ignored"));
    EXPECT_EQ(MarkupOp::fromJson(withNulls), op);

    EXPECT_EQ(MarkupServerInfo::fromJson(JsonObject()), MarkupServerInfo());
    EXPECT_TRUE(MarkupServerInfo().toJson().isEmpty());
}

TEST(MarkupModelTest, OpDecodeFailures)
{
    struct Row
    {
        const char *name;
        std::function<void(JsonObject &)> change;
        const char *message;
    };
    const auto carriedTo = [](JsonObject carried) {
        return [carried](JsonObject &op) {
            op.insert(QStringLiteral("server"), JsonObject{{QStringLiteral("carriedTo"), carried}});
        };
    };
    const Row rows[] = {
        {"missing createdAt", [](JsonObject &op) { op.remove(QStringLiteral("createdAt")); },
         "createdAt"},
        {"null seq", [](JsonObject &op) { op.insert(QStringLiteral("seq"), JsonValue()); }, "seq"},
        {"bad state",
         [](JsonObject &op) { op.insert(QStringLiteral("state"), QStringLiteral("done")); },
         "state"},
        {"state in other case",
         [](JsonObject &op) { op.insert(QStringLiteral("state"), QStringLiteral("Pending")); },
         "state"},
        {"bad kind",
         [](JsonObject &op) { op.insert(QStringLiteral("kind"), QStringLiteral("move")); }, "kind"},
        {"fractional seq", [](JsonObject &op) { op.insert(QStringLiteral("seq"), 1.5); }, "seq"},
        {"uuid not a string", [](JsonObject &op) { op.insert(QStringLiteral("uuid"), 5); }, "uuid"},
        {"object not an object",
         [](JsonObject &op) { op.insert(QStringLiteral("object"), JsonArray{}); }, "object"},
        {"carriedTo without writeVersion",
         carriedTo({{QStringLiteral("uuid"), QStringLiteral("m-2")}}),
         "server.carriedTo.writeVersion"},
        {"carriedTo without uuid", carriedTo({{QStringLiteral("writeVersion"), 2}}),
         "server.carriedTo.uuid"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        JsonObject payload = minimalPayload();
        row.change(payload);
        try {
            MarkupOp::fromJson(payload);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(row.message)))
                << error.what();
        }
    }
    EXPECT_THROW(MarkupOp::fromJson(JsonArray{}), DecodingError);
}

TEST(MarkupModelTest, LocalMarkupRoundTripAndRequiredObject)
{
    const LocalMarkup markup{7, QStringLiteral("m-1"),
                             JsonObject{{QStringLiteral("id"), QStringLiteral("m-1")}}, 5,
                             JsonObject{{QStringLiteral("id"), QStringLiteral("m-1")},
                                        {QStringLiteral("author_id"), 3}}};
    EXPECT_EQ(LocalMarkup::fromJson(JsonValue::parse(JsonValue(markup.toJson()).data())), markup);

    JsonObject withoutObject = markup.toJson();
    withoutObject.remove(QStringLiteral("object"));
    EXPECT_THROW(LocalMarkup::fromJson(withoutObject), DecodingError);
}

TEST(MarkupModelTest, EqualityTreatsCanonicallyEquivalentTextAsEqual)
{
    MarkupOp composed = fullOp();
    MarkupOp decomposed = fullOp();
    composed.lastError = QStringLiteral("caf\u00E9");
    decomposed.lastError = QStringLiteral("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    decomposed.attempts += 1;
    EXPECT_NE(composed, decomposed);

    EXPECT_EQ(EditorMarkupOp::comment(QStringLiteral("m"), QStringLiteral("caf\u00E9")),
              EditorMarkupOp::comment(QStringLiteral("m"), QStringLiteral("cafe\u0301")));
    EXPECT_NE(EditorMarkupOp::remove(QStringLiteral("m")),
              EditorMarkupOp::update(QStringLiteral("m"), {}));
}

TEST(MarkupModelTest, RawValuesMatchExactly)
{
    for (MarkupDecision decision :
         {MarkupDecision::KeepMine, MarkupDecision::KeepServer, MarkupDecision::KeepBoth,
          MarkupDecision::Retarget, MarkupDecision::Dismiss, MarkupDecision::SaveAsCopy})
        EXPECT_EQ(markupDecisionFromRaw(rawValue(decision)), decision);
    EXPECT_EQ(rawValue(MarkupDecision::SaveAsCopy), QStringLiteral("saveAsCopy"));
    EXPECT_EQ(markupDecisionFromRaw(QStringLiteral("KeepMine")), std::nullopt);
    EXPECT_EQ(markupDecisionFromRaw(QStringLiteral("keepmine")), std::nullopt);

    for (MarkupOpState state :
         {MarkupOpState::Pending, MarkupOpState::Inflight, MarkupOpState::Conflict,
          MarkupOpState::Superseded, MarkupOpState::Rejected})
        EXPECT_EQ(markupOpStateFromRaw(rawValue(state)), state);
    EXPECT_EQ(rawValue(MarkupOpState::Inflight), QStringLiteral("inflight"));
    EXPECT_EQ(markupOpKindFromRaw(QStringLiteral("Delete")), std::nullopt);
    EXPECT_TRUE(isHeld(MarkupOpState::Rejected));
    EXPECT_FALSE(isHeld(MarkupOpState::Inflight));
}
