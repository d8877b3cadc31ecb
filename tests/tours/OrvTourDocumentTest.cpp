#include "tours/OrvTourDocument.h"

#include "foundation/PropertyList.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

const char *tourId = "6f1c2b7e-0d3a-4c55-9e21-7b8a9c0d1e2f";

OrvTourDocument sampleDocument()
{
    OrvTourDocument document;
    document.metadata.id = s(tourId);
    document.metadata.name = s("Create an invoice");
    document.metadata.url = s("https://erp.example.com/odoo");
    document.metadata.createdAt = QDateTime(QDate(2025, 3, 4), QTime(9, 15), QTimeZone::utc());
    document.metadata.lastModifiedAt = document.metadata.createdAt;
    TourShot shot;
    shot.id = s("s1");
    document.metadata.shots = {shot};
    document.originals = {{s("s1"), QByteArray("\x89PNG original", 13)}};
    document.annotated = {{s("s1"), QByteArray("annotated bytes")}};
    return document;
}

// Runs a Python script with plistlib on `path`; its standard output.
QByteArray python(const char *script, const QString &path)
{
    const ToolRun run = runTool(s("python3"), {s("-c"), s(script), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
    return run.output.trimmed();
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(OrvTourDocument, APackedTourIsAPlainPropertyListForOtherReaders)
{
    QTemporaryDir dir;
    OrvTourDocument document = sampleDocument();
    const QString path = writeFile(dir, s("Invoice.orvtour"), document.encode());

    const QByteArray seen = python(R"(
import plistlib, sys, datetime
d = plistlib.load(open(sys.argv[1], 'rb'))
print(type(d['version']).__name__, d['version'])
print(sorted(d.keys()))
print(type(d['originals']['s1']).__name__, d['annotationStates'] == {})
print(isinstance(d['metadata']['createdAt'], datetime.datetime), d['metadata']['id'])
)",
                                   path);
    EXPECT_EQ(
        seen,
        QByteArray("int 1\n['annotated', 'annotationStates', 'metadata', 'originals', 'version']\n"
                   "bytes True\nTrue ") +
            tourId);

    // Read back exactly, with and without report images.
    EXPECT_EQ(OrvTourDocument::decode(document.encode()), document);
    document.reportImages = QMap<QString, QByteArray>{{s("s1"), QByteArray("report")}};
    EXPECT_EQ(OrvTourDocument::decode(document.encode()), document);
}

TEST(OrvTourDocument, VersionsAndRequiredKeysOfDocumentsWrittenElsewhere)
{
    QTemporaryDir dir;
    const QString metadata =
        s(R"({'id': '%1', 'name': 'N', 'summary': '', 'description': '', 'url': '',
        'steps': [], 'createdAt': datetime.datetime(2025, 3, 4, 9, 15), 'lastModifiedAt': datetime.datetime(2025, 3, 4, 9, 15),
        'tagIds': [], 'sections': [], 'shots': []})")
            .arg(s(tourId).toUpper());
    const struct
    {
        const char *name;
        const char *root;    // Python expression; M is the metadata
        const char *refusal; // empty: opens
    } cases[] = {
        {"version 1",
         "{'version': 1, 'metadata': M, 'originals': {}, 'annotated': {}, 'annotationStates': {}}",
         ""},
        {"version 0",
         "{'version': 0, 'metadata': M, 'originals': {}, 'annotated': {}, 'annotationStates': {}}",
         ""},
        {"version -1",
         "{'version': -1, 'metadata': M, 'originals': {}, 'annotated': {}, 'annotationStates': {}}",
         ""},
        {"an unknown key",
         "{'version': 1, 'metadata': M, 'originals': {}, 'annotated': {}, 'annotationStates': {}, "
         "'thumbnails': {'x': b'1'}}",
         ""},
        {"version 2",
         "{'version': 2, 'metadata': M, 'originals': {}, 'annotated': {}, 'annotationStates': {}}",
         "This file uses a newer format (version 2). Please update the app to open it."},
        {"no states", "{'version': 1, 'metadata': M, 'originals': {}, 'annotated': {}}",
         "annotationStates"},
        {"no metadata", "{'version': 1, 'originals': {}, 'annotated': {}, 'annotationStates': {}}",
         "metadata"},
        {"not data",
         "{'version': 1, 'metadata': M, 'originals': {'s1': 'text'}, 'annotated': {}, "
         "'annotationStates': {}}",
         "originals.s1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(s(c.name) + s(".orvtour"));
        const QString script =
            s("import plistlib, sys, datetime\nM = %1\nplistlib.dump(%2, open(sys.argv[1], 'wb'), "
              "fmt=plistlib.FMT_BINARY)")
                .arg(metadata, s(c.root));
        ASSERT_EQ(runTool(s("python3"), {s("-c"), script, path}).exitCode, 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        try {
            const OrvTourDocument document = OrvTourDocument::decode(bytes);
            EXPECT_STREQ(c.refusal, "") << "opened";
            EXPECT_EQ(document.metadata.id, s(tourId).toUpper());
        } catch (const OrveloError &error) {
            EXPECT_NE(*c.refusal, '\0') << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(s(c.refusal))) << error.what();
        }
    }
}

TEST(OrvTourDocument, IdentifiersThatCouldNamePathsAreRefused)
{
    const struct
    {
        const char *name;
        void (*spoil)(OrvTourDocument &);
    } cases[] = {
        {"empty tour id", [](OrvTourDocument &d) { d.metadata.id = QString(); }},
        {"tour id ..", [](OrvTourDocument &d) { d.metadata.id = s(".."); }},
        {"tour id a/b", [](OrvTourDocument &d) { d.metadata.id = s("a/b"); }},
        {"tour id incoming", [](OrvTourDocument &d) { d.metadata.id = s("incoming"); }},
        {"tour id not a uuid", [](OrvTourDocument &d) { d.metadata.id = s("not-a-uuid"); }},
        {"tour id in braces",
         [](OrvTourDocument &d) { d.metadata.id = s("{") + s(tourId) + s("}"); }},
        {"shot id ../../x", [](OrvTourDocument &d) { d.metadata.shots[0].id = s("../../x"); }},
        {"step on shot ../x",
         [](OrvTourDocument &d) {
             TourLocalStep step;
             step.shotId = s("../x");
             d.metadata.steps = {step};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrvTourDocument document = sampleDocument();
        c.spoil(document);
        try {
            OrvTourDocument::decode(document.encode());
            ADD_FAILURE() << "opened";
        } catch (const OrvTourIOError &error) {
            EXPECT_EQ(error.kind(), OrvTourIOError::Kind::InvalidIdentifier);
            EXPECT_EQ(error.userFacingMessage(),
                      s("This file contains an invalid tour or screenshot identifier."));
        }
    }
}

// An image entry whose name is no shot id (one an older version packed from a stray
// file, or one that could name a path) is dropped; the rest of the document opens.
TEST(OrvTourDocument, ImageEntriesThatNameNoScreenshotAreDropped)
{
    const OrvTourDocument good = sampleDocument();
    OrvTourDocument spoilt = good;
    spoilt.originals.insert(s("x/y"), "1");
    spoilt.originals.insert(s(".directory"), "1");
    spoilt.annotated.insert(s("s1 (copy)"), "1");
    spoilt.annotationStates.insert(s("../x"), "1");
    spoilt.reportImages = QMap<QString, QByteArray>{{s(".."), "1"}, {s("s1.png"), "1"}};
    OrvTourDocument expected = good;
    expected.reportImages = QMap<QString, QByteArray>();
    EXPECT_EQ(OrvTourDocument::decode(spoilt.encode()), expected);
}

TEST(OrvTourDocument, DamagedFilesFailWithAnError)
{
    const QByteArray good = sampleDocument().encode();
    const QByteArray cases[] = {
        QByteArray(),
        good.left(good.size() / 2),
        good.left(good.size() - 8),
        QByteArray("bplist00") + QByteArray(40, '\xff'),
        QByteArray("not a property list at all"),
        encodeBinaryPropertyList(QVariantList{1, 2}),
    };
    for (const QByteArray &bytes : cases) {
        EXPECT_THROW(OrvTourDocument::decode(bytes), OrveloError) << bytes.size();
        EXPECT_THROW(OrvTourHeader::decode(bytes), OrveloError) << bytes.size();
    }
}

TEST(OrvTourDocument, TheHeaderIsTheRecordWithoutTheImages)
{
    QTemporaryDir dir;
    OrvTourDocument document = sampleDocument();
    // Images large enough that a full decode would show.
    for (int i = 0; i < 8; ++i)
        document.originals.insert(s("img%1").arg(i), QByteArray(1 << 20, char('a' + i)));
    const QByteArray bytes = document.encode();
    const QString path = writeFile(dir, s("Big.orvtour"), bytes);

    const OrvTourHeader fromBytes = OrvTourHeader::decode(bytes);
    const OrvTourHeader fromFile = OrvTourHeader::read(path);
    EXPECT_EQ(fromBytes.version, 1);
    EXPECT_EQ(fromBytes.metadata, document.metadata);
    EXPECT_EQ(fromFile.metadata, document.metadata);
    EXPECT_EQ(OrvTourDocument::decode(bytes).metadata, fromFile.metadata);

    // A newer document still has a header: the library decides what to list.
    document.version = 2;
    EXPECT_EQ(OrvTourHeader::decode(document.encode()).version, 2);
}

} // namespace
