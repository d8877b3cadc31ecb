#include "foundation/PropertyList.h"
#include "foundation/RecordCodec.h"

#include <gtest/gtest.h>

namespace {

struct Task
{
    qint64 id = 0;
    QString name;
    static Task decode(const RecordReader &r)
    {
        return {r.required<qint64>(u"id"), r.required<QString>(u"name")};
    }
    void encode(RecordWriter &w) const
    {
        w.set(u"id", id);
        w.set(u"name", name);
    }
};

struct Project
{
    qint64 id = 0;
    QString name;
    std::optional<QString> color;
    bool active = false;
    double hours = 0;
    std::vector<Task> tasks;

    static Project decode(const RecordReader &r)
    {
        return {r.required<qint64>(u"id"),           r.required<QString>(u"name"),
                r.optional<QString>(u"color"),        r.value<bool>(u"active", false),
                r.required<double>(u"hours"),         r.value<std::vector<Task>>(u"tasks", {})};
    }
    void encode(RecordWriter &w) const
    {
        w.set(u"id", id);
        w.set(u"name", name);
        w.setIfPresent(u"color", color);
        w.set(u"active", active);
        w.set(u"hours", hours);
        w.set(u"tasks", tasks);
    }
};

} // namespace

TEST(RecordCodec, DecodesJsonIgnoringUnknownKeys)
{
    const Project p = decodeJsonRecord<Project>(R"({
        "id": 7, "name": "Site A", "color": null, "active": true, "hours": 3,
        "tasks": [{"id": 1, "name": "Pour", "extra": [1, 2]}], "unknown": {"x": 1}})");
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.name, QStringLiteral("Site A"));
    EXPECT_FALSE(p.color.has_value()); // null reads as absent
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.hours, 3.0); // an integer is a valid real
    ASSERT_EQ(p.tasks.size(), 1u);
    EXPECT_EQ(p.tasks[0].name, QStringLiteral("Pour"));
}

TEST(RecordCodec, MismatchesNameTheKeyPath)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        const char *mentions;
    };
    const Case cases[] = {
        {"missing required", R"({"name": "A", "hours": 1})", "\"id\""},
        {"fractional integer", R"({"id": 1.5, "name": "A", "hours": 1})", "\"id\""},
        {"integer as text", R"({"id": "1", "name": "A", "hours": 1})", "\"id\""},
        {"number as boolean", R"({"id": 1, "name": "A", "hours": 1, "active": 1})", "\"active\""},
        {"number as text", R"({"id": 1, "name": 5, "hours": 1})", "\"name\""},
        {"nested element", R"({"id": 1, "name": "A", "hours": 1, "tasks": [{"id": 2}]})",
         "\"tasks[0].name\""},
        {"array expected", R"({"id": 1, "name": "A", "hours": 1, "tasks": {}})", "\"tasks\""},
        {"not an object", R"([1, 2])", "object"},
        {"not JSON", R"({"id": )", "JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeJsonRecord<Project>(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.mentions)))
                << error.what();
        }
    }
}

TEST(RecordCodec, EncodesLeavingAbsentOptionalsOutAndKeepsIntegersIntegral)
{
    const Project p{5, QStringLiteral("B"), std::nullopt, false, 2.5, {{9, QStringLiteral("t")}}};
    const QByteArray json = encodeJsonRecord(p);
    EXPECT_FALSE(json.contains("color"));
    EXPECT_TRUE(json.contains(R"("id":5)"));
    EXPECT_TRUE(json.contains(R"("hours":2.5)"));

    // The same record through a property list keeps integer and real types apart.
    RecordWriter writer;
    p.encode(writer);
    const QVariantMap roundTrip = decodePropertyList(encodeBinaryPropertyList(writer.map())).toMap();
    EXPECT_EQ(roundTrip[QStringLiteral("id")].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(roundTrip[QStringLiteral("hours")].metaType().id(), QMetaType::Double);
    const Project back = Project::decode(RecordReader(roundTrip));
    EXPECT_EQ(back.tasks.at(0).id, 9);
}
