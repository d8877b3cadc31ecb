#include "foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <optional>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QVariantMap sampleDictionary()
{
    return QVariantMap{
        {QStringLiteral("version"), qlonglong(1)},
        {QStringLiteral("negative"), qlonglong(-42)},
        {QStringLiteral("big"), qlonglong(1) << 40},
        {QStringLiteral("real"), 2.0},
        {QStringLiteral("fraction"), 0.25},
        {QStringLiteral("flag"), true},
        {QStringLiteral("name"), QStringLiteral("Grüße ✓")},
        {QStringLiteral("png"), QByteArray("\x89PNG\r\n\x1a\n\0\1", 10)},
        {QStringLiteral("when"), QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 500), Qt::UTC)},
        {QStringLiteral("list"), QVariantList{qlonglong(1), QStringLiteral("two"), false}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("empty"), QVariantList{}}}},
    };
}

// Runs Python's plistlib, a reader nobody here wrote, on `input` with `script`.
QByteArray runPython(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    python.waitForFinished(30000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

} // namespace

TEST(PropertyList, BinaryRoundTripKeepsEveryTypeApart)
{
    const QVariantMap original = sampleDictionary();
    const QByteArray bytes = encodeBinaryPropertyList(original);
    ASSERT_TRUE(bytes.startsWith("bplist00"));

    const QVariantMap decoded = decodePropertyList(bytes).toMap();
    ASSERT_EQ(decoded.keys(), original.keys());
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(decoded.value(it.key()).metaType(), it.value().metaType());
        EXPECT_EQ(decoded.value(it.key()), it.value());
    }
}

TEST(PropertyList, PythonReadsOurTypesAndWeReadPythons)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.plist"));
    QFile file(ours);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeBinaryPropertyList(sampleDictionary()));
    file.close();

    const QByteArray types = runPython(QStringLiteral(R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
print(json.dumps({k: type(v).__name__ for k, v in d.items()} | {
    'negative_value': d['negative'], 'when_value': d['when'].isoformat()}))
)"),
                                       {ours});
    const QJsonObject seen = QJsonDocument::fromJson(types).object();
    EXPECT_EQ(seen[u"version"].toString(), QStringLiteral("int"));
    EXPECT_EQ(seen[u"real"].toString(), QStringLiteral("float"));
    EXPECT_EQ(seen[u"flag"].toString(), QStringLiteral("bool"));
    EXPECT_EQ(seen[u"png"].toString(), QStringLiteral("bytes"));
    EXPECT_EQ(seen[u"when"].toString(), QStringLiteral("datetime"));
    EXPECT_EQ(seen[u"negative_value"].toInt(), -42);
    EXPECT_EQ(seen[u"when_value"].toString(), QStringLiteral("2026-03-01T09:15:00.500000"));

    const QString theirs = dir.filePath(QStringLiteral("theirs.plist"));
    runPython(QStringLiteral(R"(
import datetime, plistlib, sys
d = {'i': 7, 'f': 7.0, 'neg': -3, 'b': False, 's': 'x', 'data': b'\x00\x01',
     'date': datetime.datetime(1999, 12, 31, 23, 59, 59), 'arr': [1, [2.5]]}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(d, f, fmt=plistlib.FMT_BINARY)
)"),
              {theirs});
    QFile in(theirs);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QVariantMap read = decodePropertyList(in.readAll()).toMap();
    EXPECT_EQ(read[QStringLiteral("i")].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(read[QStringLiteral("f")].metaType().id(), QMetaType::Double);
    EXPECT_EQ(read[QStringLiteral("neg")].toLongLong(), -3);
    EXPECT_EQ(read[QStringLiteral("b")], QVariant(false));
    EXPECT_EQ(read[QStringLiteral("data")].toByteArray(), QByteArray("\0\1", 2));
    EXPECT_EQ(read[QStringLiteral("date")].toDateTime(),
              QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(read[QStringLiteral("arr")].toList().at(1).toList().at(0), QVariant(2.5));
}

TEST(PropertyList, RejectsBadInputWithAnError)
{
    const QByteArray valid = encodeBinaryPropertyList(sampleDictionary());
    QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200; ++i)
        deepXml += "<array>";
    for (int i = 0; i < 200; ++i)
        deepXml += "</array>";
    deepXml += "</plist>";
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qsizetype limit;
    };
    const Case cases[] = {
        {"empty", QByteArray(), 1024},
        {"garbage", QByteArray("not a property list at all"), 1024},
        {"truncated", valid.left(valid.size() / 2), 1 << 20},
        {"header only", QByteArray("bplist00"), 1024},
        {"over the size limit", valid, valid.size() - 1},
        {"XML nested too deeply", deepXml, 1 << 20},
        {"XML not well-formed", QByteArray("<?xml version=\"1.0\"?><plist><dict>"), 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decodePropertyList(c.bytes, c.limit), PropertyListError);
    }
    EXPECT_THROW(encodeBinaryPropertyList(QVariant()), PropertyListError);
    EXPECT_THROW(encodeBinaryPropertyList(QVariantMap{{QStringLiteral("k"), QVariant()}}),
                 PropertyListError);
}

TEST(PropertyList, SizeAndTreeLimitsApplyPerCall)
{
    // Python stores equal data once: the file holds 100 KiB, its tree 200 KiB.
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared.plist"));
    const QString wide = dir.filePath(QStringLiteral("wide.plist"));
    runPython(QStringLiteral(R"(
import plistlib, sys
image = bytes(range(256)) * 400
with open(sys.argv[1], 'wb') as f:
    plistlib.dump({'a': image, 'b': image}, f, fmt=plistlib.FMT_BINARY)
with open(sys.argv[2], 'wb') as f:
    plistlib.dump({'n': 2**63}, f, fmt=plistlib.FMT_BINARY)
)"),
              {shared, wide});
    QFile in(shared);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    ASSERT_LT(bytes.size(), 110'000);

    auto limits = [](quint64 payload, quint64 objects = 100) {
        BinaryPropertyListLimits l;
        l.maxPayloadBytes = payload;
        l.maxObjects = objects;
        return l;
    };
    struct Case
    {
        const char *name;
        qsizetype maxBytes;
        std::optional<BinaryPropertyListLimits> limits;
        bool decodes;
    };
    const Case cases[] = {
        {"tree bounded by the size limit", 150'000, std::nullopt, false},
        {"tree allowed past the size limit", 150'000, limits(1 << 20), true},
        {"payload bound raised to the size limit", 1 << 20, limits(1024), true},
        {"tree past both", 150'000, limits(1024), false},
        {"too many objects", 1 << 20, limits(1 << 20, 4), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto decode = [&] {
            return c.limits ? decodePropertyList(bytes, c.maxBytes, *c.limits)
                            : decodePropertyList(bytes, c.maxBytes);
        };
        if (c.decodes)
            EXPECT_EQ(decode().toMap().value(QStringLiteral("b")).toByteArray().size(), 102'400);
        else
            EXPECT_THROW(decode(), PropertyListError);
    }

    // 2^63 does not fit a signed integer; it is refused rather than read as negative.
    QFile wideFile(wide);
    ASSERT_TRUE(wideFile.open(QIODevice::ReadOnly));
    EXPECT_THROW(decodePropertyList(wideFile.readAll()), PropertyListError);
}
