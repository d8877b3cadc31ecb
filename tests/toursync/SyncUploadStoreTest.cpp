#include "toursync/SyncUploadStore.h"

#include "UploadQueueFiles.h"
#include "foundation/AtomicFile.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QByteArray alpha("alpha");
const QByteArray bravo("bravo");

QStringList namesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList sortedNames(QStringList list)
{
    list.sort();
    return list;
}

// The queue file of the fixtures: %A and %B stand for the fingerprints of alpha and bravo.
QByteArray queueJson(const char *text)
{
    QByteArray json(text);
    json.replace("%A", fingerprintOf(alpha).toUtf8());
    json.replace("%B", fingerprintOf(bravo).toUtf8());
    return json;
}

const char *const validQueue = R"({
  "files": {
    "%A": {"sha256": "%A", "size": 5, "mime": "image/png", "name": "a.png", "purpose": "photo",
           "variant": "original", "state": "complete", "uploadId": "u-1", "offset": 5,
           "restarts": 1},
    "%B": {"sha256": "%B", "size": 5, "mime": "image/jpeg", "name": "b.jpg", "purpose": "photo",
           "variant": "original", "state": "failed", "offset": 0, "failure": "Nope.",
           "restarts": 3}
  },
  "tours": {"t1": ["%A", "%B"], "t2": ["%B"]}
})";

SyncUploadQueueState validState()
{
    SyncFileEntry a = entryFor(alpha, SyncFileState::complete);
    a.name = s("a.png");
    a.uploadId = s("u-1");
    a.offset = 5;
    a.restarts = 1;
    SyncFileEntry b = entryFor(bravo, SyncFileState::failed);
    b.mime = s("image/jpeg");
    b.name = s("b.jpg");
    b.failure = s("Nope.");
    b.restarts = 3;
    SyncUploadQueueState state;
    state.files.insert(a.sha256, a);
    state.files.insert(b.sha256, b);
    state.tours.insert(s("t1"), {a.sha256, b.sha256});
    state.tours.insert(s("t2"), {b.sha256});
    return state;
}

// Puts blobs of alpha and bravo and strays of every kind beside them.
void putBlobs(const QString &root, const QString &outside)
{
    const QString blobs = root + s("/blobs/");
    put(blobs + fingerprintOf(alpha), alpha);
    put(blobs + fingerprintOf(bravo), bravo);
    put(blobs + s("notes.txt"), "left here by hand");
    put(blobs + s(".hidden"), "x");
    put(blobs + s("folder/inside"), "x");
    put(outside, "kept");
    QFile::link(outside, blobs + s("link"));
}

} // namespace

TEST(SyncUploadStore, LoadsStrictlyAndSweepsWhatTheQueueDoesNotName)
{
    struct Row
    {
        const char *name;
        std::optional<QByteArray> json;            // none: no queue file
        std::optional<SyncUploadQueueState> loads; // none: set aside, empty queue
    };
    const auto withoutIds = [] {
        SyncUploadQueueState state = validState();
        state.files[fingerprintOf(alpha)].uploadId.reset();
        state.files[fingerprintOf(bravo)].failure.reset();
        return state;
    };
    QByteArray nullIds = queueJson(validQueue);
    nullIds.replace(R"("uploadId": "u-1")", R"("uploadId": null)");
    nullIds.replace(R"("failure": "Nope.")", R"("failure": null)");
    QByteArray missingIds = queueJson(validQueue);
    missingIds.replace(R"("uploadId": "u-1",)", "");
    missingIds.replace(R"("failure": "Nope.",)", "");
    QByteArray extraKeys = queueJson(validQueue);
    extraKeys.replace(R"("restarts": 1)", R"("restarts": 1, "colour": "blue", "pinned": [1])");
    extraKeys.replace(R"("tours":)", R"("version": 7, "tours":)");
    const auto changed = [](const char *from, const char *to) {
        const QByteArray valid = queueJson(validQueue);
        QByteArray json = valid;
        json.replace(queueJson(from), queueJson(to));
        EXPECT_NE(json, valid) << from;
        return json;
    };
    const QString upperA = fingerprintOf(alpha).toUpper();

    const std::vector<Row> rows{
        {"valid", queueJson(validQueue), validState()},
        {"ids and failures null", nullIds, withoutIds()},
        {"ids and failures missing", missingIds, withoutIds()},
        {"unknown keys", extraKeys, validState()},
        {"entry without offset", changed(R"("offset": 5,)", ""), std::nullopt},
        {"entry without restarts", changed(R"("restarts": 3)", R"("restarted": 3)"), std::nullopt},
        {"unknown state", changed(R"("state": "failed")", R"("state": "archived")"), std::nullopt},
        {"size as text",
         changed(R"("size": 5, "mime": "image/png")", R"("size": "5", "mime": "image/png")"),
         std::nullopt},
        {"fractional offset", changed(R"("offset": 5,)", R"("offset": 4.5,)"), std::nullopt},
        {"key in capitals",
         QByteArray(queueJson(validQueue)).replace(fingerprintOf(alpha).toUtf8(), upperA.toUtf8()),
         std::nullopt},
        {"key not the entry's fingerprint",
         changed(R"("%B": {"sha256": "%B")", R"("%B": {"sha256": "%A")"), std::nullopt},
        {"key a path", changed(R"("%B": {"sha256": "%B")", R"("../b": {"sha256": "../b")"),
         std::nullopt},
        {"tour list with a number", changed(R"("t2": ["%B"])", R"("t2": [7])"), std::nullopt},
        {"no tours", changed(R"("tours":)", R"("tour":)"), std::nullopt},
        {"not JSON", QByteArray("{\"files\": {"), std::nullopt},
        {"no queue file", std::nullopt, SyncUploadQueueState{}},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString root = dir.path() + s("/uploads");
        const QString outside = dir.path() + s("/outside.txt");
        if (row.json)
            put(root + s("/queue.json"), *row.json);
        putBlobs(root, outside);
        LogCapture log;

        SyncUploadStore store(root);
        const SyncUploadQueueState state =
            store.read([](const SyncUploadQueueState &loaded) { return loaded; });

        EXPECT_EQ(readFile(outside), "kept");
        const QStringList aside = QDir(root).entryList({s("queue.json.bad-*")}, QDir::Files);
        if (row.loads) {
            EXPECT_EQ(state, *row.loads);
            EXPECT_EQ(namesIn(root + s("/blobs")), sortedNames(row.loads->files.keys()));
            EXPECT_TRUE(aside.isEmpty());
            if (row.json) {
                EXPECT_EQ(readFile(root + s("/queue.json")), *row.json); // reading writes nothing
            }
            continue;
        }
        EXPECT_EQ(state, SyncUploadQueueState{});
        EXPECT_EQ(namesIn(root + s("/blobs")), QStringList());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(s("^queue\\.json\\.bad-\\d{8}T\\d{6}$")).match(aside[0]).hasMatch())
            << qPrintable(aside[0]);
        EXPECT_EQ(readFile(root + u'/' + aside[0]), *row.json);
        EXPECT_FALSE(QFile::exists(root + s("/queue.json")));
        EXPECT_TRUE(log.contains(s("com.orvelo.capture.TourSync: ") +
                                 s("Upload queue queue.json does not decode; moved aside as ") +
                                 aside[0]))
            << qPrintable(log.lines().join(u'\n'));

        // The empty queue replaces it at the first change; the copy aside stays.
        store.mutate([](SyncUploadQueueState &) {});
        EXPECT_EQ(reopened(root), SyncUploadQueueState{});
        EXPECT_EQ(readFile(root + u'/' + aside[0]), *row.json);
    }
}

TEST(SyncUploadStore, SavedQueueIsPlainJson)
{
    QTemporaryDir dir;
    const QString root = dir.path() + s("/uploads");
    SyncUploadStore store(root);
    SyncUploadQueueState written = validState();
    written.files[fingerprintOf(alpha)].state = SyncFileState::uploading;
    written.files[fingerprintOf(alpha)].size = 9'000'000'000; // past 32 bits
    store.mutate([&written](SyncUploadQueueState &state) { state = written; });

    // Another reader's view: every entry's keys, the type of its numbers, the tours.
    const ToolRun python = runTool(
        s("python3"),
        {s("-c"),
         s("import json, sys\n"
           "q = json.load(open(sys.argv[1]))\n"
           "out = {'top': sorted(q), 'tours': q['tours'], 'files': {}}\n"
           "for k, e in q['files'].items():\n"
           "    out['files'][e['name']] = {'keyIsSha': k == e['sha256'], 'keys': sorted(e),\n"
           "        'state': e['state'], 'size': e['size'],\n"
           "        'ints': all(type(e[n]) is int for n in ('size', 'offset', 'restarts'))}\n"
           "print(json.dumps(out, sort_keys=True))\n"),
         root + s("/queue.json")});
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();
    const QJsonObject read = QJsonDocument::fromJson(python.output).object();
    const QJsonObject expected = QJsonDocument::fromJson(queueJson(R"({
        "top": ["files", "tours"],
        "tours": {"t1": ["%A", "%B"], "t2": ["%B"]},
        "files": {
          "a.png": {"keyIsSha": true, "state": "uploading", "size": 9000000000, "ints": true,
                    "keys": ["mime", "name", "offset", "purpose", "restarts", "sha256", "size",
                             "state", "uploadId", "variant"]},
          "b.jpg": {"keyIsSha": true, "state": "failed", "size": 5, "ints": true,
                    "keys": ["failure", "mime", "name", "offset", "purpose", "restarts", "sha256",
                             "size", "state", "variant"]}}})"))
                                     .object();
    EXPECT_EQ(read, expected) << python.output.constData();
    EXPECT_EQ(reopened(root), written);
}

TEST(SyncUploadStore, BlobsAreNamedByTheirHash)
{
    QTemporaryDir dir;
    SyncUploadStore store(dir.path());
    const QList<QByteArray> payloads{alpha, QByteArray(), pngBytes(70'000, 'c')};
    for (const QByteArray &bytes : payloads)
        store.writeBlobIfMissing(fingerprintOf(bytes), bytes);
    store.writeBlobIfMissing(fingerprintOf(alpha), alpha); // staged twice: one blob

    const QString blobs = dir.path() + s("/blobs");
    QStringList paths;
    for (const QString &name : namesIn(blobs))
        paths.append(blobs + u'/' + name);
    ASSERT_EQ(paths.size(), payloads.size());
    const ToolRun sum = runTool(s("sha256sum"), paths);
    ASSERT_EQ(sum.exitCode, 0) << sum.errors.constData();
    for (const QByteArray &line : sum.output.trimmed().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        EXPECT_TRUE(parts.last().endsWith('/' + parts.first())) << line.constData();
    }

    // A blob cut short on disk is written again; one of the right size is trusted.
    const QString sha = fingerprintOf(payloads[2]);
    put(store.blobPath(sha), payloads[2].left(100));
    store.writeBlobIfMissing(sha, payloads[2]);
    EXPECT_EQ(readFile(store.blobPath(sha)), payloads[2]);
    QByteArray altered = payloads[2];
    altered[500] = 'Z';
    put(store.blobPath(sha), altered);
    store.writeBlobIfMissing(sha, payloads[2]);
    EXPECT_EQ(readFile(store.blobPath(sha)), altered);
    store.replaceBlob(sha, payloads[2]);
    EXPECT_EQ(readFile(store.blobPath(sha)), payloads[2]);
    EXPECT_TRUE(store.hasBlob(sha));

    // Only a fingerprint names a blob.
    EXPECT_THROW(store.writeBlobIfMissing(s("../escaped"), alpha), FileWriteError);
    EXPECT_THROW(store.replaceBlob(fingerprintOf(alpha).toUpper(), alpha), FileWriteError);
    EXPECT_FALSE(QFile::exists(dir.path() + s("/escaped")));
    EXPECT_FALSE(store.hasBlob(s("../blobs/") + fingerprintOf(alpha)));
    EXPECT_EQ(namesIn(blobs).size(), payloads.size());
}

TEST(SyncUploadStore, RootFromTheEnvironmentOrTheDataFolder)
{
    TempHome home;
    QTemporaryDir elsewhere;
    qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");
    EXPECT_EQ(SyncUploadStore::defaultRoot(), home.dataHome() + s("/OrveloCapture/sync-uploads"));

    qputenv("ORVELO_SYNC_UPLOADS_ROOT", elsewhere.path().toUtf8());
    {
        SyncUploadStore store(SyncUploadStore::defaultRoot());
        EXPECT_EQ(store.root(), elsewhere.path());
        store.mutate([](SyncUploadQueueState &state) {
            state.tours.insert(s("t1"), {fingerprintOf(alpha)});
            state.files.insert(fingerprintOf(alpha), entryFor(alpha));
        });
        store.writeBlobIfMissing(fingerprintOf(alpha), alpha);
    }
    qunsetenv("ORVELO_SYNC_UPLOADS_ROOT");

    EXPECT_TRUE(QFile::exists(elsewhere.path() + s("/queue.json")));
    EXPECT_TRUE(QFile::exists(elsewhere.path() + s("/blobs/") + fingerprintOf(alpha)));
    QDirIterator underHome(home.dataHome(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
    EXPECT_FALSE(underHome.hasNext()) << qPrintable(underHome.next());
}

TEST(SyncUploadStore, WritesOnlyOnChangeAndKeepsTheQueueWhenASaveFails)
{
    QTemporaryDir dir;
    const QString root = dir.path() + s("/uploads");
    {
        SyncUploadStore store(root);
        EXPECT_EQ(store.read([](const SyncUploadQueueState &state) { return state.files.size(); }),
                  0);
        EXPECT_FALSE(QFile::exists(root)); // a first look creates nothing
        store.mutate([](SyncUploadQueueState &) {});
        EXPECT_EQ(readFile(root + s("/queue.json")), SyncUploadQueueState{}.encode());
    }

    // The folder cannot be made while a file sits where it belongs.
    const QString blocked = dir.path() + s("/blocked");
    put(blocked, "a file, not a folder");
    SyncUploadStore store(blocked + s("/uploads"));
    LogCapture log;
    const SyncFileEntry entry = entryFor(alpha);
    store.mutate(
        [&entry](SyncUploadQueueState &state) { state.files.insert(entry.sha256, entry); });
    EXPECT_TRUE(log.contains(s("com.orvelo.capture.TourSync: Could not save the upload queue")))
        << qPrintable(log.lines().join(u'\n'));
    EXPECT_EQ(store.read([](const SyncUploadQueueState &state) { return state.files.keys(); }),
              QStringList{entry.sha256});

    // The next change writes what memory holds.
    ASSERT_TRUE(QFile::remove(blocked));
    store.mutate([](SyncUploadQueueState &) {});
    EXPECT_EQ(reopened(blocked + s("/uploads")).files.value(entry.sha256), entry);
}
