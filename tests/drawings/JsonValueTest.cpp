#include "drawings/JsonValue.h"

#include "foundation/RecordCodec.h"
#include "support/ToolRun.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

QByteArray encode(const JsonValue &value)
{
    return value.data();
}

} // namespace

TEST(JsonValueTest, DecodesEachKindAsItself)
{
    struct Row
    {
        const char *json;
        JsonValue::Type type;
    };
    const Row rows[] = {
        {"1", JsonValue::Type::Number},      {"0", JsonValue::Type::Number},
        {"-2.5e3", JsonValue::Type::Number}, {"true", JsonValue::Type::Bool},
        {"false", JsonValue::Type::Bool},    {"null", JsonValue::Type::Null},
        {"\"1\"", JsonValue::Type::String},  {"[]", JsonValue::Type::Array},
        {"{}", JsonValue::Type::Object},     {" [1, {\"a\": null}] ", JsonValue::Type::Array},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(JsonValue::parse(row.json).type(), row.type);
    }
    // 1 is a number, never a Bool; true a Bool, never a number.
    EXPECT_EQ(JsonValue::parse("1"), JsonValue(1.0));
    EXPECT_NE(JsonValue::parse("1"), JsonValue(true));
    EXPECT_EQ(JsonValue::parse("true").numberValue(), std::nullopt);
    EXPECT_TRUE(JsonValue::parse("{}").object()->isEmpty());
    EXPECT_TRUE(JsonValue::parse("[]").array()->isEmpty());
}

TEST(JsonValueTest, RejectsWhatIsNotOneJsonValue)
{
    for (const char *bad : {"", "{", "1,2", "nul", "[1,]", "{\"a\":1}x", "'a'"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(JsonValue::parse(bad), DecodingError);
    }
}

TEST(JsonValueTest, NumbersEncodeAsIntegersOnlyBelowTenToTheFifteen)
{
    struct Row
    {
        double value;
        const char *json;
    };
    const Row rows[] = {
        {1.0, "1"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {-3.0, "-3"},
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {1e15, "1e+15"},
        {-1e15, "-1e+15"},
        {1234567890123456.0, "1234567890123456.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(encode(JsonValue(row.value)), QByteArray(row.json));
        // Whatever the form, it reads back as the same double.
        EXPECT_EQ(JsonValue::parse(row.json).numberValue(), row.value);
    }
}

TEST(JsonValueTest, IntValueOnlyForIntegralNumbersInRange)
{
    struct Row
    {
        const char *name;
        JsonValue value;
        std::optional<qint64> expected;
    };
    const Row rows[] = {
        {"1.0", JsonValue(1.0), 1},
        {"-0.0", JsonValue(-0.0), 0},
        {"2.5", JsonValue(2.5), std::nullopt},
        {"1e15", JsonValue(1e15), 1000000000000000},
        {"1e300", JsonValue(1e300), std::nullopt},
        {"-2^63", JsonValue(-9223372036854775808.0), std::numeric_limits<qint64>::min()},
        {"2^63", JsonValue(9223372036854775808.0), std::nullopt},
        {"nan", JsonValue(std::nan("")), std::nullopt},
        {"bool", JsonValue(true), std::nullopt},
        {"digits", JsonValue(QStringLiteral("12")), std::nullopt},
        {"null", JsonValue(), std::nullopt},
        {"array", JsonValue(JsonArray{1}), std::nullopt},
        {"object", JsonValue(JsonObject{{QStringLiteral("a"), 1}}), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.intValue(), row.expected);
    }
}

TEST(JsonValueTest, TextIsCompactWithKeysSortedByCodePoint)
{
    const JsonObject object{
        {QStringLiteral("b"), JsonArray{1, true, JsonValue()}},
        {QStringLiteral("a"), QStringLiteral("x")},
        // UTF-16 order would put the emoji (a surrogate pair) before U+FF21.
        {QStringLiteral("\U0001F600"), 1},
        {QStringLiteral("\uFF21"), 2},
    };
    EXPECT_EQ(JsonValue(object).text(),
              QStringLiteral("{\"a\":\"x\",\"b\":[1,true,null],\"\uFF21\":2,\"\U0001F600\":1}"));
    EXPECT_EQ(JsonValue().text(), QStringLiteral("null"));
    // An object held twice (shared, as a stored markup holds its server copy) is
    // written out in full both times.
    const JsonObject shared{{QStringLiteral("\u00e9"), 1.5}, {QStringLiteral("k"), JsonArray{}}};
    EXPECT_EQ(JsonValue(JsonObject{{QStringLiteral("s"), shared},
                                   {QStringLiteral("n"), 1},
                                   {QStringLiteral("o"), shared}})
                  .text(),
              QStringLiteral(
                  "{\"n\":1,\"o\":{\"k\":[],\"\u00e9\":1.5},\"s\":{\"k\":[],\"\u00e9\":1.5}}"));
    EXPECT_EQ(JsonValue(QStringLiteral("a\"b\\c\n\u0001/")).text(),
              QStringLiteral("\"a\\\"b\\\\c\\n\\u0001/\""));
}

TEST(JsonValueTest, NonFiniteNumbersMakeTheWholeValueNull)
{
    const JsonValue nested(JsonObject{{QStringLiteral("a"), JsonArray{1, INFINITY}}});
    EXPECT_EQ(nested.encoded(), std::nullopt);
    EXPECT_EQ(nested.data(), QByteArray("null"));
    EXPECT_EQ(JsonValue(std::nan("")).text(), QStringLiteral("null"));
}

TEST(JsonValueTest, Equality)
{
    const QString composed = QStringLiteral("caf\u00E9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    EXPECT_EQ(JsonValue(composed), JsonValue(decomposed));
    EXPECT_NE(JsonValue(JsonArray{1, 2}), JsonValue(JsonArray{2, 1}));
    EXPECT_NE(JsonValue(1), JsonValue(QStringLiteral("1")));
    EXPECT_NE(JsonValue(1), JsonValue(true));
    EXPECT_NE(JsonValue(0), JsonValue());
    EXPECT_EQ(JsonValue::parse("{\"a\":1,\"b\":[null]}"),
              JsonValue::parse("{\"b\":[null],\"a\":1.0}"));
    EXPECT_NE(JsonValue::parse("{\"a\":1}"), JsonValue::parse("{\"a\":1,\"b\":null}"));
}

// Integer-valued documents come out byte for byte as Python's json writes them with
// sorted keys and no blanks.
TEST(JsonValueTest, DataMatchesPythonsSortedCompactDump)
{
    const QList<QByteArray> documents{
        "{\"b\":1,\"a\":[2,-3,999999999999999],\"c\":{\"z\":0,\"y\":-0}}",
        "[true,false,null,\"\",{}]",
        "{\"\\uff21\":1,\"\\ud83d\\ude00\":2,\"\\ue000\":3,\"A\":4,\"a\":5}",
        "{\"text\":\"line\\nbreak\\ttab \\\"quoted\\\" back\\\\slash \\u0001 caf\\u00e9\"}",
        "[[[[1]]],{\"k\":[{\"j\":2}]}]",
        "\"top-level string\"",
        "-17",
    };
    QByteArray input;
    for (const QByteArray &document : documents)
        input += document + '\n';
    const ToolRun python =
        runTool(QStringLiteral("python3"),
                {QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/json_dumps.py")}, input);
    ASSERT_EQ(python.exitCode, 0) << python.errors.toStdString();
    const QList<QByteArray> expected = python.output.split('\n');
    ASSERT_GE(expected.size(), documents.size());
    for (qsizetype i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].toStdString());
        EXPECT_EQ(JsonValue::parse(documents[i]).data().toStdString(), expected[i].toStdString());
    }
}
