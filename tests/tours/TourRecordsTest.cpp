#include "foundation/PropertyList.h"
#include "foundation/RecordCodec.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/TourExportPayload.h"
#include "tours/TourJson.h"
#include "tours/TourLocalMetadata.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

namespace {

// The two containers a tour record lives in: "metadata.json" and the tour document's
// binary property list. Property lists have no null.
struct Container
{
    const char *name;
    bool holdsNull;
    std::function<QByteArray(const QVariantMap &)> write;
    std::function<QVariant(const QByteArray &)> read;
};

const Container containers[] = {
    {"JSON", true, [](const QVariantMap &tree) { return TourJsonEncoder::encode(tree); },
     [](const QByteArray &bytes) { return parseJsonObject(bytes); }},
    {"property list", false, [](const QVariantMap &tree) { return encodeBinaryPropertyList(tree); },
     [](const QByteArray &bytes) { return decodePropertyList(bytes); }},
};

template <typename T> QVariantMap treeOf(const T &record)
{
    RecordWriter writer;
    record.encode(writer);
    return writer.map();
}

template <typename T> T readThrough(const Container &container, const QVariantMap &tree)
{
    return T::decode(RecordReader(container.read(container.write(tree))));
}

enum class Op { Remove, Null, Set };

// Applies one change at a path such as "shots[0].kindRaw".
void applyEdit(QVariant &node, const QStringList &segments, qsizetype at, Op op,
               const QVariant &value)
{
    QVariantMap map = node.toMap();
    QString key = segments[at];
    if (key.endsWith(u']')) {
        const qsizetype open = key.indexOf(u'[');
        const int index = key.mid(open + 1, key.size() - open - 2).toInt();
        key.truncate(open);
        QVariantList list = map.value(key).toList();
        applyEdit(list[index], segments, at + 1, op, value);
        map[key] = list;
    } else if (at + 1 < segments.size()) {
        applyEdit(map[key], segments, at + 1, op, value);
    } else if (op == Op::Remove) {
        map.remove(key);
    } else {
        map[key] = op == Op::Null ? QVariant::fromValue(nullptr) : value;
    }
    node = map;
}

QVariantMap edited(const QVariantMap &tree, const char *path, Op op, const QVariant &value = {})
{
    QVariant node = tree;
    applyEdit(node, s(path).split(u'.'), 0, op, value);
    return node.toMap();
}

QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2025, 3, 4), QTime(hour, minute), QTimeZone::utc());
}

// A tour with every optional field present.
TourLocalMetadata sampleTour()
{
    TourLocalMetadata tour;
    tour.id = s("6F1C2B7E-0D3A-4C55-9E21-7B8A9C0D1E2F");
    tour.name = s("Create an invoice");
    tour.summary = s("From quotation to invoice");
    tour.description = s("<p>Open <b>Sales</b></p>");
    tour.categoryId = 4;
    tour.url = s("https://erp.example.com/odoo/sales");
    tour.odooTourId = 812;
    tour.createdAt = utc(9, 15);
    tour.lastModifiedAt = utc(10, 30);
    tour.tagIds = {3, 9};
    tour.sections = {TourSection{s("sec-1"), s("Billing"), {1, 2}}};
    tour.markerRadius = 30;
    tour.markerColorHex = s("#112233");
    tour.serverWriteDate = s("2025-03-04 10:31:07");
    tour.needsSync = true;
    tour.relatedLinks = {TourRelatedLink{s("link-1"), s("doc"), s("42"), s("parent")}};
    tour.odooTourServer = s("https://erp.example.com|main");

    TourShot full;
    full.id = s("shot-a");
    full.label = s("Quotation");
    full.customName = s("My quotation");
    full.kindRaw = s("native");
    full.url = s("https://erp.example.com/odoo/sales/7");
    full.hasOriginal = true;
    full.hasAnnotated = true;
    full.screenshotStagingId = 55;
    full.screenshotAttachmentId = 91;
    full.isDirtyScreenshot = true;
    full.autoHiddenCount = 2;
    full.personalDataCheckPending = false;
    full.personalDataNotChecked = true;
    TourShot section;
    section.id = s("shot-s");
    section.label = s("Billing");
    section.kindRaw = TourShot::sectionKind;
    tour.shots = {full, section};

    TourLocalStep step;
    step.index = 1;
    step.displayType = s("click");
    step.content = s("Click <b>Create</b>");
    step.trigger = s(".o_create");
    step.run = s("click");
    step.position = s("bottom");
    step.elementInfo = s("{\"tag\":\"button\"}");
    step.fragile = true;
    step.inModal = true;
    step.stepUrl = s("https://erp.example.com/odoo/sales/new");
    step.metaJson = s("{\"k\":1}");
    step.appName = s("Firefox");
    step.hasOriginal = true;
    step.hasAnnotated = true;
    step.screenshotStagingId = 77;
    step.odooStepId = 1234;
    step.isDirtyScreenshot = true;
    step.shotId = s("shot-a");
    step.markerX = 25; // whole numbers must stay reals in a property list
    step.markerY = 62.5;
    TourLocalStep bare;
    bare.index = 2;
    bare.shotId = s("shot-a");
    tour.steps = {step, bare};
    return tour;
}

} // namespace

TEST(TourRecordsTest, RecordSurvivesBothContainers)
{
    const TourLocalMetadata tour = sampleTour();
    for (const Container &container : containers) {
        SCOPED_TRACE(container.name);
        const QVariant stored = container.read(container.write(treeOf(tour)));
        EXPECT_EQ(TourLocalMetadata::decode(RecordReader(stored)), tour);
    }

    // In a property list dates are dates and whole-number reals stay reals.
    const QVariantMap plist = decodePropertyList(encodeBinaryPropertyList(treeOf(tour))).toMap();
    const QVariantMap firstStep = plist[s("steps")].toList()[0].toMap();
    EXPECT_EQ(plist[s("createdAt")].metaType().id(), QMetaType::QDateTime);
    EXPECT_EQ(plist[s("markerRadius")].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(firstStep[s("markerX")].metaType().id(), QMetaType::Double);
    EXPECT_EQ(firstStep[s("index")].metaType().id(), QMetaType::LongLong);
}

TEST(TourRecordsTest, ReadingRules)
{
    using Check = std::function<void(const TourLocalMetadata &)>;
    const Check fails;
    const Check reads = [](const TourLocalMetadata &) {};
    const struct
    {
        const char *path;
        Op op;
        QVariant value;
        Check expect; // empty: the read fails
    } cases[] = {
        // Required keys: missing, null or of another type.
        {"name", Op::Remove, {}, fails},
        {"name", Op::Null, {}, fails},
        {"name", Op::Set, 5, fails},
        {"createdAt", Op::Remove, {}, fails},
        {"lastModifiedAt", Op::Set, s("yesterday"), fails},
        {"createdAt", Op::Set, 12, fails},
        {"steps", Op::Remove, {}, fails},
        {"steps[0].shotId", Op::Null, {}, fails},
        {"steps[0].index", Op::Set, 1.5, fails},
        {"steps[0].markerX", Op::Set, s("25"), fails},
        {"steps[1].fragile", Op::Set, 1, fails},
        {"shots[0].hasOriginal", Op::Remove, {}, fails},
        {"shots[0].kindRaw", Op::Set, true, fails},
        {"sections[0].stepIndices", Op::Remove, {}, fails},
        {"relatedLinks[0].kind", Op::Remove, {}, fails},
        // Optional keys: missing or null take their default.
        {"markerRadius",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_EQ(t.markerRadius, 24); }},
        {"markerRadius",
         Op::Null,
         {},
         [](const TourLocalMetadata &t) { EXPECT_EQ(t.markerRadius, 24); }},
        {"markerColorHex",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_EQ(t.markerColorHex, s("#FD571D")); }},
        {"needsSync",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_FALSE(t.needsSync); }},
        {"shots",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_TRUE(t.shots.isEmpty()); }},
        {"sections",
         Op::Null,
         {},
         [](const TourLocalMetadata &t) { EXPECT_TRUE(t.sections.isEmpty()); }},
        {"tagIds",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_TRUE(t.tagIds.isEmpty()); }},
        {"relatedLinks",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_TRUE(t.relatedLinks.isEmpty()); }},
        {"categoryId",
         Op::Null,
         {},
         [](const TourLocalMetadata &t) { EXPECT_FALSE(t.categoryId.has_value()); }},
        {"odooTourServer",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_FALSE(t.odooTourServer.has_value()); }},
        {"steps[0].odooStepId",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) { EXPECT_FALSE(t.steps[0].odooStepId.has_value()); }},
        {"shots[0].customName",
         Op::Null,
         {},
         [](const TourLocalMetadata &t) { EXPECT_FALSE(t.shots[0].customName.has_value()); }},
        {"relatedLinks[0].direction",
         Op::Remove,
         {},
         [](const TourLocalMetadata &t) {
             EXPECT_EQ(t.relatedLinks[0].direction, s("reference"));
         }},
        // Optional keys present with another type fail.
        {"markerRadius", Op::Set, s("24"), fails},
        {"categoryId", Op::Set, true, fails},
        {"tagIds", Op::Set, QVariantList{s("a")}, fails},
        {"odooTourServer", Op::Set, 7, fails},
        {"shots[0].autoHiddenCount", Op::Set, s("2"), fails},
        {"shots[0].personalDataCheckPending", Op::Set, 0, fails},
        {"relatedLinks[0].direction", Op::Set, 3, fails},
        // Unknown keys are ignored.
        {"futureKey", Op::Set, s("x"), reads},
        {"shots[0].futureKey", Op::Set, QVariantList{1, 2}, reads},
    };
    const QVariantMap tree = treeOf(sampleTour());
    for (const Container &container : containers) {
        for (const auto &c : cases) {
            if (c.op == Op::Null && !container.holdsNull)
                continue;
            SCOPED_TRACE(std::string(container.name) + ": " + c.path + " op " +
                         std::to_string(int(c.op)));
            const QVariantMap changed = edited(tree, c.path, c.op, c.value);
            if (!c.expect) {
                EXPECT_THROW(readThrough<TourLocalMetadata>(container, changed), DecodingError);
                continue;
            }
            try {
                c.expect(readThrough<TourLocalMetadata>(container, changed));
            } catch (const std::exception &error) {
                ADD_FAILURE() << error.what();
            }
        }
    }
}

// "Not yet checked" must stay distinct from "checked": false survives as false, and
// a shot that never had the key gets none.
TEST(TourRecordsTest, PendingFlagKeepsItsThreeStates)
{
    const std::optional<bool> states[] = {std::nullopt, false, true};
    for (const Container &container : containers) {
        for (const std::optional<bool> state : states) {
            SCOPED_TRACE(std::string(container.name) + " " +
                         (state ? (*state ? "true" : "false") : "absent"));
            TourLocalMetadata tour = sampleTour();
            tour.shots[0].personalDataCheckPending = state;
            const TourLocalMetadata read = readThrough<TourLocalMetadata>(container, treeOf(tour));
            EXPECT_EQ(read.shots[0].personalDataCheckPending, state);
            const QVariantMap written = treeOf(read)[s("shots")].toList()[0].toMap();
            EXPECT_EQ(written.contains(s("personalDataCheckPending")), state.has_value());
            if (state) {
                EXPECT_EQ(written[s("personalDataCheckPending")], QVariant(*state));
            }
        }
    }
}

TEST(TourRecordsTest, RelatedLinkWithoutIdGetsANewIdOnEveryRead)
{
    const QVariantMap tree = edited(treeOf(sampleTour()), "relatedLinks[0].id", Op::Remove);
    for (const Container &container : containers) {
        SCOPED_TRACE(container.name);
        const QByteArray stored = container.write(tree);
        const QString first =
            TourLocalMetadata::decode(RecordReader(container.read(stored))).relatedLinks[0].id;
        const QString second =
            TourLocalMetadata::decode(RecordReader(container.read(stored))).relatedLinks[0].id;
        EXPECT_NE(first, second);
        for (const QString &id : {first, second}) {
            EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
            EXPECT_EQ(id, id.toUpper());
        }
    }
}

// A marker position that is not a number cannot be drawn, and JSON has no way to
// write it: it is refused when read and never written as null.
TEST(TourRecordsTest, MarkerThatIsNotANumberIsRefused)
{
    TourLocalMetadata tour = sampleTour();
    tour.steps[0].markerY = std::numeric_limits<double>::quiet_NaN();
    const QByteArray plist = encodeBinaryPropertyList(treeOf(tour));
    EXPECT_THROW(TourLocalMetadata::decode(RecordReader(decodePropertyList(plist))), DecodingError);
    EXPECT_THROW(TourJsonEncoder::encode(tour), TourEncodingError);
}

TEST(TourRecordsTest, ExtensionHandOver)
{
    TourExportPayload payload;
    payload.sessionUuid = s("3B0C8F5A-1111-4222-8333-944455556666");
    TourExportStep full;
    full.displayType = s("click");
    full.content = s("Click Save");
    full.trigger = s(".o_save");
    full.run = s("click");
    full.position = s("right");
    full.elementInfo = s("{}");
    full.fragile = false;
    full.inModal = true;
    full.stepUrl = s("https://erp.example.com/odoo");
    full.metaJson = s("{}");
    full.appName = s("Chrome");
    full.screenshotStagingId = 12;
    payload.steps = {full, TourExportStep{}};
    payload.tourId = 40;
    payload.tourName = s("Save a partner");

    TourExportPayload minimal;
    minimal.sessionUuid = payload.sessionUuid;
    minimal.steps = {TourExportStep{}};

    for (const Container &container : containers) {
        SCOPED_TRACE(container.name);
        for (const TourExportPayload &record : {payload, minimal})
            EXPECT_EQ(readThrough<TourExportPayload>(container, treeOf(record)), record);
        // Absent values are left out, so an empty step writes as an empty dictionary.
        EXPECT_EQ(treeOf(minimal), (QVariantMap{{s("sessionUuid"), minimal.sessionUuid},
                                                {s("steps"), QVariantList{QVariantMap()}}}));

        const QVariantMap tree = treeOf(payload);
        for (const char *path : {"sessionUuid", "steps"})
            EXPECT_THROW(readThrough<TourExportPayload>(container, edited(tree, path, Op::Remove)),
                         DecodingError)
                << path;
        EXPECT_THROW(
            readThrough<TourExportPayload>(container, edited(tree, "tourId", Op::Set, s("40"))),
            DecodingError);
        EXPECT_THROW(readThrough<TourExportPayload>(
                         container, edited(tree, "steps[0].fragile", Op::Set, s("no"))),
                     DecodingError);
        if (container.holdsNull) {
            const TourExportPayload read = readThrough<TourExportPayload>(
                container, edited(tree, "steps[0].content", Op::Null));
            EXPECT_FALSE(read.steps[0].content.has_value());
        }
    }
}

// "metadata.json" as an independent reader sees it.
TEST(TourRecordsTest, MetadataJsonAsPythonReadsIt)
{
    TourLocalMetadata tour = sampleTour();
    tour.categoryId.reset();
    tour.serverWriteDate.reset();
    // Local time with milliseconds: written in UTC, whole seconds.
    tour.createdAt = QDateTime(QDate(2025, 3, 4), QTime(11, 15, 0, 250), QTimeZone(2 * 3600));
    tour.steps[1].screenshotStagingId.reset();

    const QByteArray json = TourJsonEncoder::encode(tour);
    EXPECT_TRUE(json.contains("\n    \"name\": \"Create an invoice\",\n")) << json.constData();

    QTemporaryDir folder;
    QFile file(folder.filePath(s("metadata.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();

    const char *script = R"(
import json, sys
unsorted = []
def pairs(items):
    keys = [k for k, _ in items]
    if keys != sorted(keys):
        unsorted.append(keys)
    return dict(items)
with open(sys.argv[1]) as f:
    doc = json.load(f, object_pairs_hook=pairs)
def nulls(value, path):
    if value is None:
        return [path]
    if isinstance(value, dict):
        return [p for k, v in value.items() for p in nulls(v, path + '.' + k)]
    if isinstance(value, list):
        return [p for i, v in enumerate(value) for p in nulls(v, '%s[%d]' % (path, i))]
    return []
print(json.dumps({
    'unsorted': unsorted,
    'nulls': nulls(doc, ''),
    'createdAt': doc['createdAt'],
    'lastModifiedAt': doc['lastModifiedAt'],
    'absent': [k for k in ('categoryId', 'serverWriteDate') if k in doc],
    'stepKeys': sorted(doc['steps'][1].keys()),
    'types': [type(doc['markerRadius']).__name__, type(doc['needsSync']).__name__,
              type(doc['steps'][0]['markerY']).__name__],
    'odooTourServer': doc['odooTourServer'],
}))
)";
    const ToolRun run =
        runTool(s("python3"), {s("-c"), QString::fromUtf8(script), file.fileName()});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(run.output).object();
    EXPECT_TRUE(seen[s("unsorted")].toArray().isEmpty()) << run.output.constData();
    EXPECT_TRUE(seen[s("nulls")].toArray().isEmpty()) << run.output.constData();
    EXPECT_TRUE(seen[s("absent")].toArray().isEmpty()) << run.output.constData();
    EXPECT_EQ(seen[s("createdAt")].toString(), s("2025-03-04T09:15:00Z"));
    EXPECT_EQ(seen[s("lastModifiedAt")].toString(), s("2025-03-04T10:30:00Z"));
    EXPECT_EQ(seen[s("odooTourServer")].toString(), s("https://erp.example.com|main"));
    EXPECT_EQ(seen[s("types")].toVariant(), (QVariantList{s("int"), s("bool"), s("float")}));
    const QVariantList stepKeys = seen[s("stepKeys")].toVariant().toList();
    EXPECT_FALSE(stepKeys.contains(s("screenshotStagingId")));
    EXPECT_FALSE(stepKeys.contains(s("odooStepId")));
    EXPECT_EQ(stepKeys.size(), 18);
}
