#include "foundation/BinaryPropertyListRootValues.h"

#include "foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <limits>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QStringList headerKeys{QStringLiteral("version"), QStringLiteral("metadata")};

// A value with the type of every node spelled out, so that 1 and 1.0 differ.
QString describeValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + u'=' + describeValue(it.value());
        return u'{' + parts.join(u',') + u'}';
    }
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts << describeValue(item);
        return u'[' + parts.join(u',') + u']';
    }
    case QMetaType::QDateTime:
        return QStringLiteral("date:") + value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QStringLiteral("data:") + QString::fromLatin1(value.toByteArray().toHex());
    default:
        return QString::fromLatin1(value.metaType().name()) + u':' + value.toString();
    }
}

std::string describe(const QVariant &value)
{
    return describeValue(value).toStdString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QVariantMap sampleMetadata()
{
    return QVariantMap{
        {QStringLiteral("id"), QStringLiteral("tour-Ünïcode ✓")},
        {QStringLiteral("serverId"), qlonglong(-7)},
        {QStringLiteral("ratio"), 2.0},
        {QStringLiteral("synced"), false},
        {QStringLiteral("createdAt"), QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 7), Qt::UTC)},
        {QStringLiteral("recordedAt"),
         QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 1), Qt::UTC)},
        {QStringLiteral("thumbnail"), QByteArray("\x89PNG\0\1", 6)},
        // Larger than a block of the file reader.
        {QStringLiteral("preview"), QByteArray(200'000, 'p')},
        {QStringLiteral("shots"),
         QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("s1")},
                                  {QStringLiteral("steps"), QVariantList{qlonglong(1)}}},
                      QVariantMap{}}},
    };
}

// Lays out raw objects as a binary property list with two-byte offsets and one-byte
// references, so hostile variants can be written object by object.
QByteArray assemble(const QList<QByteArray> &objects, quint64 top = 0)
{
    QByteArray bytes("bplist00");
    QList<qsizetype> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(bytes.size());
        bytes += object;
    }
    const qsizetype tableOffset = bytes.size();
    for (qsizetype offset : offsets) {
        bytes += char(offset >> 8);
        bytes += char(offset & 0xff);
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 1;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char(quint64(objects.size()) >> (56 - 8 * i));
        trailer[16 + i] = char(top >> (56 - 8 * i));
        trailer[24 + i] = char(quint64(tableOffset) >> (56 - 8 * i));
    }
    return bytes + trailer;
}

QByteArray ascii(const char *text)
{
    const QByteArray bytes(text);
    return char(0x50 | bytes.size()) + bytes;
}

QByteArray refs(char marker, std::initializer_list<int> children)
{
    QByteArray bytes(1, char(marker | char(children.size() / (marker == char(0xd0) ? 2 : 1))));
    for (int child : children)
        bytes += char(child);
    return bytes;
}

// {version: 1, metadata: {id: "t1"}, originals: {s1: <PNG>}}
QList<QByteArray> smallDocument()
{
    return {
        refs(char(0xd0), {1, 2, 3, 4, 5, 6}),
        ascii("version"),
        ascii("metadata"),
        ascii("originals"),
        QByteArray("\x10\x01"),
        refs(char(0xd0), {7, 8}),
        refs(char(0xd0), {9, 10}),
        ascii("id"),
        ascii("t1"),
        ascii("s1"),
        QByteArray("\x43PNG"),
    };
}

// Runs a fixture script of this folder with Python, a writer nobody here wrote.
void runFixture(const char *script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral(ORVELO_SOURCE_DIR "/tests/foundation/") +
                             QString::fromLatin1(script)} +
                     arguments);
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

} // namespace

TEST(BinaryPropertyListRootValues, HeaderOfALargeDocumentEqualsItsFullDecode)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.orvtour"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.orvtour"));

    QVariantMap originals;
    QVariantMap annotated;
    for (int i = 0; i < 50; ++i) {
        const QByteArray image(1 << 20, char(i));
        (i % 2 ? annotated : originals).insert(QStringLiteral("shot-%1").arg(i), image);
    }
    writeFile(ours, encodeBinaryPropertyList(QVariantMap{
                        {QStringLiteral("version"), qlonglong(1)},
                        {QStringLiteral("metadata"), sampleMetadata()},
                        {QStringLiteral("originals"), originals},
                        {QStringLiteral("annotated"), annotated},
                        {QStringLiteral("annotationStates"), QVariantMap{}},
                    }));
    runFixture("write_tour_plist.py", {theirs, QStringLiteral("50")});

    for (const QString &path : {ours, theirs}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readFile(path);
        ASSERT_GT(bytes.size(), 50 << 20);
        const QVariantMap full = decodePropertyList(bytes, bytes.size()).toMap();
        ASSERT_TRUE(full.contains(QStringLiteral("originals")));
        const QVariantMap fromBytes = readBinaryPropertyListRootValues(bytes, headerKeys);
        const QVariantMap fromFile = readBinaryPropertyListFileRootValues(path, headerKeys);
        EXPECT_EQ(fromBytes.keys(),
                  (QStringList{QStringLiteral("metadata"), QStringLiteral("version")}));
        for (const QString &key : headerKeys) {
            EXPECT_EQ(describe(fromBytes.value(key)), describe(full.value(key)));
            EXPECT_EQ(describe(fromFile.value(key)), describe(full.value(key)));
        }
    }

    // What Python wrote is read as written, dates before 2001 included.
    const QVariantMap metadata = readBinaryPropertyListFileRootValues(theirs, headerKeys)
                                     .value(QStringLiteral("metadata"))
                                     .toMap();
    EXPECT_EQ(describe(metadata.value(QStringLiteral("serverId"))), "qlonglong:-7");
    EXPECT_EQ(describe(metadata.value(QStringLiteral("big"))), "qlonglong:4611686018427387904");
    EXPECT_EQ(describe(metadata.value(QStringLiteral("ratio"))), "double:2");
    EXPECT_EQ(describe(metadata.value(QStringLiteral("offset"))), "double:-0.125");
    EXPECT_EQ(describe(metadata.value(QStringLiteral("createdAt"))),
              "date:2026-03-01T09:15:00.007Z");
    EXPECT_EQ(describe(metadata.value(QStringLiteral("recordedAt"))),
              "date:1999-12-31T23:59:59.001Z");
    EXPECT_EQ(metadata.value(QStringLiteral("id")).toString(), QStringLiteral("tour-Ünïcode ✓"));
}

TEST(BinaryPropertyListRootValues, ReadsOnlyTheRequestedValues)
{
    // The image dictionary holds an object no reader knows: the full decode refuses the
    // list, the header read never looks at it.
    QList<QByteArray> objects = smallDocument();
    objects[10] = QByteArray("\x70");
    const QByteArray bytes = assemble(objects);
    EXPECT_THROW(decodePropertyList(bytes), PropertyListError);

    const QVariantMap header = readBinaryPropertyListRootValues(
        bytes, headerKeys + QStringList{QStringLiteral("reportImages")});
    EXPECT_EQ(describe(header), "{metadata={id=QString:t1},version=qlonglong:1}");
}

TEST(BinaryPropertyListRootValues, HostileListsFailCleanly)
{
    const QByteArray valid = assemble(smallDocument());
    ASSERT_EQ(readBinaryPropertyListRootValues(valid, headerKeys).size(), 2);

    auto withObject = [](int index, const QByteArray &object) {
        QList<QByteArray> objects = smallDocument();
        objects[index] = object;
        return assemble(objects);
    };
    auto patched = [&valid](qsizetype fromEnd, char value) {
        QByteArray bytes = valid;
        bytes[bytes.size() - fromEnd] = value;
        return bytes;
    };
    // metadata.id holds arrays nested `levels` deep; with `twice`, each array holds the
    // next one twice, so the tree doubles per level.
    auto nested = [](int levels, bool twice) {
        QList<QByteArray> objects = smallDocument();
        int current = 8;
        for (int i = 0; i < levels; ++i) {
            const int next = int(objects.size());
            objects[current] = twice ? refs(char(0xa0), {next, next}) : refs(char(0xa0), {next});
            objects.append(QByteArray());
            current = next;
        }
        objects[current] = QByteArray("\x10\x01");
        return assemble(objects);
    };
    QByteArray wideInteger("\x14", 1);
    wideInteger += QByteArray(8, '\0') + QByteArray("\x80", 1) + QByteArray(7, '\0');
    QByteArray nanDate("\x33\x7f\xf8", 3);
    nanDate += QByteArray(6, '\0');

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"XML", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")},
        {"header only", QByteArray("bplist00")},
        {"one byte short", valid.chopped(1)},
        {"cut in half", valid.left(valid.size() / 2)},
        {"offset table past the end", patched(1, char(0xf0))},
        {"top object out of range", patched(9, 11)},
        {"object count of zero", patched(17, 0)},
        // The high byte of the offset of object 5 (the offset table ends the objects).
        {"object outside its area", patched(32 + 2 * (11 - 5), char(0x7f))},
        {"reference out of range", withObject(5, refs(char(0xd0), {7, 40}))},
        {"dictionary contains itself", withObject(5, refs(char(0xd0), {7, 5}))},
        {"root contains itself", withObject(0, refs(char(0xd0), {1, 2, 3, 4, 0, 6}))},
        {"root is an array", withObject(0, refs(char(0xa0), {1, 2, 3}))},
        {"root key not a string", withObject(1, QByteArray("\x10\x05"))},
        {"nested key not a string", withObject(7, QByteArray("\x10\x05"))},
        {"unknown object type", withObject(8, QByteArray("\x70"))},
        {"string runs past its area", withObject(8, QByteArray("\x5f\x10\x7ft1"))},
        {"string holds NUL", withObject(8, QByteArray("\x52t\0", 3))},
        {"UID", withObject(8, QByteArray("\x80\x01"))},
        {"null", withObject(8, QByteArray(1, '\0'))},
        {"integer past 2^63", withObject(8, wideInteger)},
        {"date not a number", withObject(8, nanDate)},
        {"nested too deeply", nested(70, false)},
        {"expands to 2^40 objects", nested(40, true)},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.orvtour"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(readBinaryPropertyListRootValues(c.bytes, headerKeys), PropertyListError);
        writeFile(path, c.bytes);
        EXPECT_THROW(readBinaryPropertyListFileRootValues(path, headerKeys), PropertyListError);
    }
    EXPECT_THROW(
        readBinaryPropertyListFileRootValues(dir.filePath(QStringLiteral("missing")), headerKeys),
        PropertyListError);
}

TEST(BinaryPropertyListRootValues, ValuesKeepTheirExactTypes)
{
    const QVariant values[] = {
        qlonglong(0),
        qlonglong(-1),
        qlonglong(255),
        qlonglong(65536),
        qlonglong(1) << 32,
        std::numeric_limits<qlonglong>::min(),
        std::numeric_limits<qlonglong>::max(),
        2.0,
        -0.125,
        1e300,
        true,
        QString(),
        QStringLiteral("Grüße ✓ 𝄞"),
        QByteArray(),
        QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 7), Qt::UTC),
        QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 999), Qt::UTC),
        QDateTime(QDate(1990, 3, 1), QTime(9, 15, 0, 1), Qt::UTC),
        QDateTime(QDate(1950, 6, 30), QTime(12, 0, 0, 123), Qt::UTC),
        QVariantList{QVariantList{}, QVariantMap{}},
    };
    for (const QVariant &value : values) {
        SCOPED_TRACE(describe(value));
        const QByteArray bytes =
            encodeBinaryPropertyList(QVariantMap{{QStringLiteral("metadata"), value}});
        const QVariant header =
            readBinaryPropertyListRootValues(bytes, headerKeys).value(QStringLiteral("metadata"));
        const QVariant full = decodePropertyList(bytes).toMap().value(QStringLiteral("metadata"));
        EXPECT_EQ(describe(header), describe(value));
        EXPECT_EQ(describe(full), describe(value));
    }

    // Dates the writer cannot hold are refused rather than stored as other dates.
    for (const QDateTime &date :
         {QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC),
          QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC), QDateTime()}) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        EXPECT_THROW(encodeBinaryPropertyList(QVariantMap{{QStringLiteral("d"), date}}),
                     PropertyListError);
    }
}

TEST(BinaryPropertyListRootValues, OneNestedValueIsReadAloneAndBounded)
{
    QTemporaryDir dir;
    const QString theirs = dir.filePath(QStringLiteral("theirs.orvtour"));
    runFixture("write_tour_plist.py", {theirs, QStringLiteral("6")});
    const QVariantMap full = decodePropertyList(readFile(theirs), 64 << 20).toMap();
    auto at = [&](const QStringList &keyPath) {
        return readBinaryPropertyListFileValue(theirs, keyPath);
    };

    // Python put shot-000 to shot-002 in "originals", the rest in "annotated".
    const std::optional<QVariant> image =
        at({QStringLiteral("annotated"), QStringLiteral("shot-004")});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->toByteArray(), QByteArray(1 << 20, char(4)));
    EXPECT_EQ(
        describe(*at({QStringLiteral("metadata"), QStringLiteral("shots")})),
        describe(full.value(QStringLiteral("metadata")).toMap().value(QStringLiteral("shots"))));
    EXPECT_FALSE(at({QStringLiteral("originals"), QStringLiteral("shot-004")}));
    EXPECT_FALSE(at({QStringLiteral("reportImages"), QStringLiteral("shot-004")}));
    EXPECT_THROW(at({QStringLiteral("version"), QStringLiteral("x")}), PropertyListError);

    BinaryPropertyListLimits small;
    small.maxPayloadBytes = 1000;
    EXPECT_THROW(readBinaryPropertyListFileValue(
                     theirs, {QStringLiteral("annotated"), QStringLiteral("shot-004")}, small),
                 PropertyListError);

    // Values off the path are never looked at: an object no reader knows in the image
    // does not stop reading the metadata.
    const QString path = dir.filePath(QStringLiteral("small.orvtour"));
    QList<QByteArray> objects = smallDocument();
    objects[10] = QByteArray("\x70");
    writeFile(path, assemble(objects));
    EXPECT_EQ(describe(*readBinaryPropertyListFileValue(
                  path, {QStringLiteral("metadata"), QStringLiteral("id")})),
              "QString:t1");
    EXPECT_THROW(
        readBinaryPropertyListFileValue(path, {QStringLiteral("originals"), QStringLiteral("s1")}),
        PropertyListError);

    // A value that holds a dictionary on its own path is a loop, however deep.
    const struct
    {
        const char *name;
        QByteArray originals;
        QStringList keyPath;
    } loops[] = {
        {"holds the root",
         refs(char(0xd0), {9, 0}),
         {QStringLiteral("originals"), QStringLiteral("s1")}},
        {"holds itself",
         refs(char(0xd0), {9, 6}),
         {QStringLiteral("originals"), QStringLiteral("s1")}},
    };
    for (const auto &loop : loops) {
        SCOPED_TRACE(loop.name);
        objects = smallDocument();
        objects[6] = loop.originals;
        writeFile(path, assemble(objects));
        EXPECT_THROW(readBinaryPropertyListFileValue(path, loop.keyPath), PropertyListError);
    }
}
