#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/IngestStep.h"
#include "tours/TourIngestError.h"
#include "tours/TourLocalStore.h"

#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

namespace {

QVariantMap step(const QString &shotId, QVariantMap fields = {})
{
    fields.insert(s("shotId"), shotId);
    return fields;
}

QVariantMap pushRecord(const QVariantList &steps)
{
    return {
        {s("pushId"), s("push-1")}, {s("url"), s("https://erp.example/odoo")}, {s("steps"), steps}};
}

// Every entry below `folder`, links not followed, with its kind and bytes or target.
QMap<QString, QString> snapshot(const QString &folder)
{
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink())
            entries.insert(relative, s("link to ") + info.symLinkTarget());
        else if (info.isDir())
            entries.insert(relative, s("folder"));
        else
            entries.insert(relative, QString::fromLatin1(readFile(info.filePath()).toBase64()));
    }
    return entries;
}

// A tours root with its "incoming" folder, as the extension's host lays it out, and a
// folder outside it for links to point at.
class TourIntakePushDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkpath(incoming()));
        qputenv("ORVELO_TOURS_ROOT", toursRoot().toUtf8());
        put(outside() + s("/secret.png"), "not yours");
    }
    void TearDown() override { qunsetenv("ORVELO_TOURS_ROOT"); }

    QString toursRoot() const { return temp.path() + s("/tours"); }
    QString incoming() const { return toursRoot() + s("/incoming"); }
    QString outside() const { return temp.path() + s("/outside"); }

    QString writePush(const QString &pushId, const QVariantMap &record,
                      const QMap<QString, QByteArray> &originals)
    {
        const QString folder = incoming() + u'/' + pushId;
        put(folder + s("/metadata.json"), QJsonDocument::fromVariant(record).toJson());
        EXPECT_TRUE(QDir().mkpath(folder + s("/originals")));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            put(folder + s("/originals/") + it.key(), it.value());
        return folder;
    }

    QStringList toursRootEntries() const
    {
        return QDir(toursRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir temp;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(TourIntakePushDir, AHostileFolderIsRefusedBeforeAnythingIsWrittenAndLinksAreSkipped)
{
    const QString missingMetadata = s("Push directory is missing a readable metadata.json.");
    const QString invalidShotId = s("Push metadata contains a shotId with illegal characters.");
    const QString e = s("e\u0301"); // one character of two code points
    using Tamper = std::function<void(const QString &push)>;
    const Tamper none;
    const struct
    {
        const char *name;
        QString shotId;
        Tamper tamper;
        QString error; // empty: accepted
    } rows[] = {
        {"empty id", QString(), none, invalidShotId},
        {"65 characters", e.repeated(65), none, invalidShotId},
        {"dot", s("."), none, invalidShotId},
        {"slash", s("/"), none, invalidShotId},
        {"space", s(" "), none, invalidShotId},
        {"climbs out", s("../x"), none, invalidShotId},
        {"64 characters", e.repeated(64), none, {}},
        {"accented letter", s("é"), none, {}},
        {"combining mark", e, none, {}},
        {"no metadata", s("b"),
         [](const QString &push) { QFile::remove(push + s("/metadata.json")); }, missingMetadata},
        {"metadata is a folder", s("b"),
         [](const QString &push) {
             QFile::remove(push + s("/metadata.json"));
             QDir().mkpath(push + s("/metadata.json"));
         },
         missingMetadata},
        {"not JSON", s("b"), [](const QString &push) { put(push + s("/metadata.json"), "{"); },
         missingMetadata},
        {"no url", s("b"),
         [](const QString &push) {
             QVariantMap record = pushRecord({step(s("a"))});
             record.remove(s("url"));
             put(push + s("/metadata.json"), QJsonDocument::fromVariant(record).toJson());
         },
         missingMetadata},
        {"marker of the wrong type", s("b"),
         [](const QString &push) {
             const QVariantMap record = pushRecord({step(s("a"), {{s("marker_x"), s("10")}})});
             put(push + s("/metadata.json"), QJsonDocument::fromVariant(record).toJson());
         },
         missingMetadata},
        {"originals is a link to a folder outside", s("b"),
         [this](const QString &push) {
             QDir(push + s("/originals")).removeRecursively();
             QFile::link(outside(), push + s("/originals"));
         },
         s("The push folder has no folder \"originals\".")},
        // Accepted, but the link is neither copied nor counted as the shot's original.
        {"screenshot is a link to a file outside",
         s("b"),
         [this](const QString &push) {
             QFile::link(outside() + s("/secret.png"), push + s("/originals/b.png"));
         },
         {}},
    };

    int pushNumber = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A valid first step with its screenshot: refusal must come before any copy.
        QMap<QString, QByteArray> originals{{s("a.png"), "A"}};
        if (row.error.isEmpty() && !row.tamper)
            originals.insert(row.shotId + s(".png"), "B");
        const QString push = writePush(QString::number(++pushNumber),
                                       pushRecord({step(s("a")), step(row.shotId)}), originals);
        if (row.tamper)
            row.tamper(push);
        const QMap<QString, QString> before = snapshot(push);
        ASSERT_FALSE(before.isEmpty());

        std::shared_ptr<TourLocalStore> store;
        QString error;
        try {
            store = awaitTask(TourLocalStore::createFromPushDir(push, false, clock));
        } catch (const OrveloError &refused) {
            error = refused.userFacingMessage();
        }
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(snapshot(push), before) << "the push folder is only read";
        if (!row.error.isEmpty()) {
            EXPECT_EQ(toursRootEntries(), QStringList{s("incoming")});
            continue;
        }
        ASSERT_TRUE(store);
        const QList<TourShot> &shots = store->metadata().shots;
        ASSERT_EQ(shots.size(), 2);
        EXPECT_EQ(shots[1].id, row.shotId);
        const bool linked = row.tamper != nullptr;
        EXPECT_EQ(shots[1].hasOriginal, !linked);
        QStringList copied{s("a.png")};
        if (!linked)
            copied.append(row.shotId + s(".png"));
        copied.sort();
        EXPECT_EQ(
            QDir(store->tourDirectory() + s("/originals"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            copied);
        QDir(store->tourDirectory()).removeRecursively();
    }
}

TEST_F(TourIntakePushDir, StepsAreGroupedIntoShotsAndTheRecordIsWrittenAsJson)
{
    const QVariantList steps{
        step(s("ignored"), {{s("displayType"), s("line_section")}, {s("content"), s("  Intro\n")}}),
        step(s("A"), {{s("marker_x"), 12.5}, {s("trigger"), s("#save")}}),
        step(s("B"), {{s("displayType"), s("native")}, {s("appName"), s("Files")}}),
        step(s("A"), {{s("run"), s("text hello")},
                      {s("fragile"), true},
                      {s("stepUrl"), s("https://erp.example/odoo/orders/17")}}),
        step(s("C"), {{s("displayType"), s("other")},
                      {s("stepUrl"), s("https://erp.example/odoo/orders/17")},
                      {s("marker_y"), 80}}),
        step(s("ignored"), {{s("displayType"), s("line_section")}, {s("content"), s(" \n ")}}),
    };
    QVariantMap record = pushRecord(steps);
    record.insert(s("name"), s("Invoices"));
    record.insert(s("description"), s("<p>How to</p>"));
    record.insert(s("extra"), s("ignored"));
    const QString push =
        writePush(s("push-1"), record, {{s("A.png"), "png of A"}, {s("C.png"), "png of C"}});
    const QMap<QString, QString> before = snapshot(push);

    const auto store = awaitTask(TourLocalStore::createFromPushDir(push, true, clock));

    EXPECT_EQ(snapshot(push), before);
    const QString folder = store->tourDirectory();
    EXPECT_EQ(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({s("annotated"), s("annotation_state"), s("metadata.json"), s("originals")}));
    EXPECT_EQ(readFile(folder + s("/originals/C.png")), QByteArray("png of C"));

    // Read back by a JSON reader nobody here wrote.
    const ToolRun run =
        runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import json, sys, uuid
r = json.load(open(sys.argv[1]))
for shot in r["shots"]:
    kind = shot["kindRaw"]
    sid = "uuid" if kind == "section" and str(uuid.UUID(shot["id"])).upper() == shot["id"] else shot["id"]
    print(sid, kind, repr(shot["label"]), shot["hasOriginal"], shot.get("personalDataCheckPending"))
for s in r["steps"]:
    print(s["index"], s["shotId"], s["displayType"], repr(s["run"]), s["position"], s["trigger"],
          s["fragile"], s["appName"], s["markerX"], s["markerY"], "odooStepId" in s)
print(r["id"] == sys.argv[2], r["name"], r["url"], repr(r["summary"]), r["description"],
      r["createdAt"] == r["lastModifiedAt"] == "2026-03-01T09:00:00Z", r["markerRadius"],
      r["markerColorHex"], r["needsSync"], r["tagIds"], r["sections"], r["relatedLinks"],
      sorted(k for k in ("categoryId", "odooTourId", "serverWriteDate") if k in r))
)"),
                                        folder + s("/metadata.json"), store->metadata().id});
    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    EXPECT_EQ(run.output.toStdString(), std::string(R"(uuid section 'Intro' False None
A browser 'Screenshot 1' True True
B native 'Screenshot 2' False True
C browser '17' True True
uuid section 'Section' False None
1 A  'click' bottom #save False  12.5 50 False
2 B native 'click' bottom  False Files 50 50 False
3 A  'text hello' bottom  True  50 50 False
4 C other 'click' bottom  False  50 80 False
True Invoices https://erp.example/odoo '' <p>How to</p> True 24 #FD571D False [] [] [] []
)"));
}

TEST_F(TourIntakePushDir, TheNameIsThePushNameEvenWhenEmptyElseTheDate)
{
    QVariantMap named = pushRecord({});
    named.insert(s("name"), QString());
    const auto empty = awaitTask(
        TourLocalStore::createFromPushDir(writePush(s("named"), named, {}), false, clock));
    EXPECT_EQ(empty->metadata().name, QString());
    EXPECT_TRUE(empty->metadata().shots.isEmpty());
    EXPECT_TRUE(QFileInfo(empty->tourDirectory() + s("/originals")).isDir());

    const auto dated = awaitTask(TourLocalStore::createFromPushDir(
        writePush(s("unnamed"), pushRecord({}), {}), false, clock));
    EXPECT_EQ(dated->metadata().name,
              s("Tour ") + QLocale().toString(clock->now().toLocalTime(), QLocale::ShortFormat));
}

TEST_F(TourIntakePushDir, AnEntryInOriginalsThatIsNoRegularFileIsSkippedAndLogged)
{
    const QString push = writePush(s("p"), pushRecord({step(s("a"))}), {{s("a.png"), "A"}});
    ASSERT_TRUE(QDir().mkpath(push + s("/originals/nested")));
    put(push + s("/originals/nested/inner.png"), "inner");
    ASSERT_TRUE(QFile::link(outside(), push + s("/originals/folder-link")));

    LogCapture log;
    const auto store = awaitTask(TourLocalStore::createFromPushDir(push, false, clock));

    EXPECT_EQ(snapshot(store->tourDirectory() + s("/originals")).keys(), QStringList{s("a.png")});
    EXPECT_TRUE(log.contains(s("nested")));
    EXPECT_TRUE(log.contains(s("folder-link")));
}

// Only the screenshots of the recording come in: one more file of another process in the
// push folder would be packed under a name no reader takes, and the SOP would not open
// again after its first pack.
TEST_F(TourIntakePushDir, StrayFilesInThePushFolderAreLeftBehindAndTheSopOpensAgain)
{
    const QString push = writePush(s("p"), pushRecord({step(s("a")), step(s("b"))}),
                                   {{s("a.png"), "A"},
                                    {s("b.png"), "B"},
                                    {s(".directory"), "[Desktop Entry]"},
                                    {s("a (copy).png"), "copy"},
                                    {s("a.png.Xb12cd"), "half written"},
                                    {s("sub/b.png"), "nested"},
                                    {s("notes.txt"), "not a shot"}});
    ASSERT_TRUE(QFile::link(outside() + s("/secret.png"), push + s("/originals/secret.png")));

    LogCapture log;
    const auto store = awaitTask(TourLocalStore::createFromPushDir(push, false, clock));
    EXPECT_EQ(snapshot(store->tourDirectory() + s("/originals")).keys(),
              (QStringList{s("a.png"), s("b.png")}));
    EXPECT_TRUE(log.contains(s("a (copy).png")));

    // The caller packs the new tour into its file, then it is opened again.
    const QString document = temp.path() + s("/New.orvtour");
    awaitTask(store->exportAsOrvTour(document));
    const ToolRun keys = runTool(s("python3"), {s("-c"), s(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(d['originals'].items()), [s['hasOriginal'] for s in d['metadata']['shots']])
)"),
                                                document});
    EXPECT_EQ(keys.output.trimmed(), QByteArray("[('a', b'A'), ('b', b'B')] [True, True]"))
        << keys.errors.constData();
    const auto reopened = awaitTask(TourLocalStore::openOrvTour(document, clock));
    EXPECT_EQ(reopened->metadata().shots.size(), 2);
    EXPECT_EQ(readFile(reopened->tourDirectory() + s("/originals/b.png")), QByteArray("B"));
}

} // namespace
