#include "UploadQueueFiles.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "api/SyncFileError.h"
#include "api/SyncFileTransport.h"
#include "foundation/RecordCodec.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "toursync/FileUploader.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

const QString stillUploading =
    s("Screenshots are still uploading. They'll continue when the connection is back.");
const QString quotaFull =
    s("Too many files are waiting on the server. They'll be sent once the earlier ones are filed.");
const QString missingText = s("A screenshot is missing on this computer.");
const QString damagedText = s("A screenshot keeps arriving damaged. Try saving again.");
const QString couldNotSend = s("A screenshot couldn't be sent.");

struct Call
{
    QString sha; // the file the call is about
    bool begin;  // a begin call, else a chunk
    QString uploadId;
    qint64 offset = 0;
    qint64 length = 0;
};

// The file service as each scenario scripts it. Unscripted, it behaves: a begin answers
// where the bytes it holds end, a chunk at that offset is taken and the last one
// completes the file, a chunk anywhere else is refused with the offset it wants.
class ScriptedServer : public SyncFileTransport
{
public:
    using Begin = std::function<SyncFileBeginResponse(const SyncFileBeginRequest &, int number)>;
    using Put =
        std::function<SyncFilePutResponse(const Call &, const QByteArray &chunk, int number)>;

    QCoro::Task<SyncFileBeginResponse> beginFileUpload(const SyncFileBeginRequest &request) override
    {
        calls.append({request.sha256, true, QString(), 0, request.size});
        const int number = ++m_begins[request.sha256];
        const SyncFileBeginResponse answer = begin ? begin(request, number) : answerBegin(request);
        m_shaOf.insert(answer.uploadId, request.sha256);
        m_sizes.insert(answer.uploadId, request.size);
        co_return answer;
    }

    QCoro::Task<SyncFilePutResponse> putFileChunk(const QString &uploadId, qint64 offset,
                                                  const QByteArray &chunk) override
    {
        const QString sha = m_shaOf.value(uploadId);
        const Call call{sha, false, uploadId, offset, chunk.size()};
        calls.append(call);
        const int number = ++m_puts[sha];
        co_return put ? put(call, chunk, number) : take(uploadId, offset, chunk);
    }

    SyncFileBeginResponse answerBegin(const SyncFileBeginRequest &request,
                                      qint64 chunkBytes = 65536) const
    {
        const QString uploadId = uploadIdOf(request.sha256);
        const qint64 held = received.value(uploadId).size();
        return {held == request.size ? s("complete") : s("partial"), uploadId, held, chunkBytes};
    }

    SyncFilePutResponse take(const QString &uploadId, qint64 offset, const QByteArray &chunk)
    {
        QByteArray &held = received[uploadId];
        if (offset != held.size())
            throw SyncFileError(409, s("offset_mismatch"), std::nullopt, held.size());
        held.append(chunk);
        if (held.size() == m_sizes.value(uploadId))
            return {held.size(), s("complete"), std::nullopt};
        return {held.size(), std::nullopt, std::nullopt};
    }

    static QString uploadIdOf(const QString &sha) { return s("u-") + sha; }

    int begins(const QString &sha) const { return m_begins.value(sha); }
    QList<Call> puts(const QString &sha) const
    {
        QList<Call> out;
        for (const Call &call : calls) {
            if (!call.begin && call.sha == sha)
                out.append(call);
        }
        return out;
    }

    Begin begin;
    Put put;
    QList<Call> calls;
    QHash<QString, QByteArray> received; // by upload id

private:
    QHash<QString, QString> m_shaOf; // by upload id
    QHash<QString, qint64> m_sizes;  // by upload id
    QHash<QString, int> m_begins;
    QHash<QString, int> m_puts;
};

QList<std::pair<qint64, qint64>> chunksOf(const QList<Call> &calls)
{
    QList<std::pair<qint64, qint64>> out;
    for (const Call &call : calls)
        out.append({call.offset, call.length});
    return out;
}

// A queue folder, its store, a scripted server and the uploader between them.
struct UploadBench
{
    UploadBench() = default;
    UploadBench(const UploadBench &) = delete;

    QString root() const { return dir.path() + s("/uploads"); }
    QString stage(const QByteArray &bytes)
    {
        return awaitTask(uploader.stage(bytes, s("shot"))).sha256;
    }
    SyncUploadResult upload(const QStringList &shas, std::optional<QString> tourId = std::nullopt)
    {
        return awaitTask(uploader.upload(shas, std::move(tourId)), 60000);
    }
    SyncFileEntry onDisk(const QString &sha) const { return reopened(root()).files.value(sha); }

    QTemporaryDir dir;
    std::shared_ptr<SyncUploadStore> store = std::make_shared<SyncUploadStore>(root());
    ScriptedServer server;
    FileUploader uploader{server, store};
};

// One scenario's files (staged in order) on its own bench.
struct Scene
{
    UploadBench *bench;
    QStringList shas;
    QList<QByteArray> bytes;

    ScriptedServer &server() const { return bench->server; }
    SyncFileEntry onDisk(int file) const { return bench->onDisk(shas.at(file)); }
    // The model server's answer to a chunk of file 0.
    SyncFilePutResponse take(const Call &call, const QByteArray &chunk) const
    {
        return bench->server.take(call.uploadId, call.offset, chunk);
    }
};

struct Scenario
{
    const char *name;
    QList<int> sizes;                    // one file per size
    std::function<void(Scene &)> script; // before the run
    SyncUploadResult expected;
    std::function<void(Scene &)> check = {};             // after the run
    std::function<QStringList(const Scene &)> list = {}; // default: every file once
};

SyncFileError refusal(int status, const char *code, std::optional<QString> message = std::nullopt,
                      std::optional<qint64> nextOffset = std::nullopt)
{
    return SyncFileError(status, s(code), std::move(message), nextOffset);
}

template <typename Error> std::function<void(Scene &)> beginThrows(const Error &error)
{
    return [error](Scene &scene) {
        scene.server().begin = [error](const SyncFileBeginRequest &, int) -> SyncFileBeginResponse {
            throw error;
        };
    };
}

SyncUploadResult complete(int done, int total)
{
    return {SyncUploadOutcome::complete, done, total, std::nullopt};
}

SyncUploadResult waiting(int total, const QString &message)
{
    return {SyncUploadOutcome::waiting, 0, total, message};
}

SyncUploadResult failed(int total, const QString &message)
{
    return {SyncUploadOutcome::failed, 0, total, message};
}

SyncUploadResult unavailable(int total)
{
    return {SyncUploadOutcome::unavailable, 0, total, std::nullopt};
}

void expectUploading(const Scene &scene, int file, const std::optional<QString> &uploadId,
                     qint64 offset)
{
    const SyncFileEntry entry = scene.onDisk(file);
    EXPECT_EQ(entry.state, SyncFileState::uploading);
    EXPECT_EQ(entry.uploadId, uploadId);
    EXPECT_EQ(entry.offset, offset);
}

void expectFailed(const Scene &scene, int file, const QString &text)
{
    const SyncFileEntry entry = scene.onDisk(file);
    EXPECT_EQ(entry.state, SyncFileState::failed);
    EXPECT_EQ(entry.failure, text);
}

void expectNoServerCall(const Scene &scene)
{
    EXPECT_TRUE(scene.server().calls.isEmpty());
}

// The model server's chunk answers, after `refused` has answered the first `times` chunks.
template <typename Error>
ScriptedServer::Put refusedFirst(const Scene &scene, int times, const Error &error)
{
    return [&scene, times, error](const Call &call, const QByteArray &chunk, int number) {
        if (number <= times)
            throw error;
        return scene.take(call, chunk);
    };
}

void runScenario(const Scenario &scenario)
{
    UploadBench bench;
    Scene scene{&bench, {}, {}};
    char seed = 'a';
    for (const int size : scenario.sizes) {
        const QByteArray bytes = pngBytes(size, seed++);
        scene.bytes.append(bytes);
        scene.shas.append(bench.stage(bytes));
    }
    if (scenario.script)
        scenario.script(scene);
    const QStringList list = scenario.list ? scenario.list(scene) : scene.shas;
    EXPECT_EQ(bench.upload(list), scenario.expected);
    if (scenario.check)
        scenario.check(scene);
}

} // namespace

TEST(FileUploaderWorker, EachFileEndsAsTheServerAnswers)
{
    const std::vector<Scenario> scenarios{
        {"already on the server",
         {300, 200},
         [](Scene &scene) {
             scene.server().begin = [](const SyncFileBeginRequest &, int) {
                 return SyncFileBeginResponse{s("complete"), s("u-x"), 0, 0};
             };
         },
         complete(2, 2),
         [](Scene &scene) {
             EXPECT_TRUE(scene.server().puts(scene.shas[0]).isEmpty());
             EXPECT_EQ(scene.onDisk(0).state, SyncFileState::complete);
             EXPECT_EQ(scene.onDisk(0).offset, 300);
         }},
        {"a, b, a sends a and b once",
         {100, 100},
         {},
         complete(2, 2),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 1);
             EXPECT_EQ(scene.server().begins(scene.shas[1]), 1);
         },
         [](const Scene &scene) {
             return QStringList{scene.shas[0], scene.shas[1], scene.shas[0]};
         }},
        {"100,000 bytes in chunks of 65,536",
         {100'000},
         {},
         complete(1, 1),
         [](Scene &scene) {
             const QString sha = scene.shas[0];
             EXPECT_EQ(chunksOf(scene.server().puts(sha)),
                       (QList<std::pair<qint64, qint64>>{{0, 65536}, {65536, 34464}}));
             EXPECT_EQ(scene.server().received.value(ScriptedServer::uploadIdOf(sha)),
                       scene.bytes[0]);
             const SyncFileEntry entry = scene.onDisk(0);
             EXPECT_EQ(entry.state, SyncFileState::complete);
             EXPECT_EQ(entry.offset, 100'000);
             EXPECT_EQ(entry.uploadId, ScriptedServer::uploadIdOf(sha));
         }},
        {"chunk length between 64 KiB and 8 MiB",
         {8'388'609, 8'388'609, 8'388'609, 8'388'609},
         [](Scene &scene) {
             const QList<qint64> asked{0, 1000, 65537, 20'000'000};
             scene.server().begin = [&scene, asked](const SyncFileBeginRequest &request, int) {
                 return scene.server().answerBegin(request,
                                                   asked.at(scene.shas.indexOf(request.sha256)));
             };
             scene.server().put = [](const Call &, const QByteArray &, int) {
                 return SyncFilePutResponse{std::nullopt, s("complete"), std::nullopt};
             };
         },
         complete(4, 4),
         [](Scene &scene) {
             const QList<qint64> expected{1'048'576, 65'536, 65'537, 8'388'608};
             for (int file = 0; file < 4; ++file)
                 EXPECT_EQ(scene.server().puts(scene.shas[file]).value(0).length, expected[file])
                     << file;
         }},
        {"begin at the end of the file, never complete",
         {4096},
         [](Scene &scene) {
             scene.server().begin = [](const SyncFileBeginRequest &request, int) {
                 return SyncFileBeginResponse{s("partial"), s("u-1"), request.size, 65536};
             };
         },
         waiting(1, stillUploading),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 64);
             EXPECT_TRUE(scene.server().puts(scene.shas[0]).isEmpty());
             expectUploading(scene, 0, s("u-1"), 4096);
         }},
        {"begin offset outside the file",
         {4096},
         [](Scene &scene) {
             scene.server().begin = [](const SyncFileBeginRequest &request, int number) {
                 const qint64 offset = number % 2 ? request.size + 1 : -1;
                 return SyncFileBeginResponse{s("partial"), s("u-1"), offset, 65536};
             };
         },
         waiting(1, stillUploading),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 64);
             EXPECT_TRUE(scene.server().puts(scene.shas[0]).isEmpty());
             EXPECT_EQ(scene.onDisk(0).state, SyncFileState::pending);
         }},
        {"chunk answer that does not move",
         {100'000},
         [](Scene &scene) {
             scene.server().put = [](const Call &call, const QByteArray &, int) {
                 return SyncFilePutResponse{call.offset, std::nullopt, std::nullopt};
             };
         },
         waiting(1, stillUploading),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 64);
             const QList<Call> puts = scene.server().puts(scene.shas[0]);
             EXPECT_EQ(puts.size(), 64);
             EXPECT_EQ(puts.last().offset, 0);
             expectUploading(scene, 0, ScriptedServer::uploadIdOf(scene.shas[0]), 0);
         }},
        {"offset_mismatch naming 4,096 goes on there",
         {100'000},
         [](Scene &scene) {
             scene.server().put = [&scene](const Call &call, const QByteArray &, int number) {
                 if (number == 1)
                     throw refusal(409, "offset_mismatch", std::nullopt, 4096);
                 if (number == 2) {
                     EXPECT_EQ(scene.onDisk(0).offset, 4096);
                 }
                 const qint64 next = call.offset + call.length;
                 return SyncFilePutResponse{
                     next, next == 100'000 ? std::make_optional(s("complete")) : std::nullopt,
                     std::nullopt};
             };
         },
         complete(1, 1),
         [](Scene &scene) {
             const QString sha = scene.shas[0];
             EXPECT_EQ(scene.server().begins(sha), 1);
             EXPECT_EQ(
                 chunksOf(scene.server().puts(sha)),
                 (QList<std::pair<qint64, qint64>>{{0, 65536}, {4096, 65536}, {69632, 30368}}));
             for (const Call &call : scene.server().puts(sha))
                 EXPECT_EQ(call.uploadId, ScriptedServer::uploadIdOf(sha));
         }},
        {"offset_mismatch without an offset begins again",
         {100'000},
         [](Scene &scene) {
             scene.server().put = refusedFirst(scene, 1, refusal(409, "offset_mismatch"));
             scene.server().begin = [&scene](const SyncFileBeginRequest &request, int number) {
                 if (number == 2)
                     expectUploading(scene, 0, std::nullopt, 0);
                 return scene.server().answerBegin(request);
             };
         },
         complete(1, 1),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 2);
             EXPECT_EQ(scene.server().received.value(ScriptedServer::uploadIdOf(scene.shas[0])),
                       scene.bytes[0]);
         }},
        {"endless offset_mismatch",
         {100'000},
         [](Scene &scene) {
             scene.server().put =
                 refusedFirst(scene, 1000, refusal(409, "offset_mismatch", std::nullopt, 0));
         },
         waiting(1, stillUploading),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 1);
             EXPECT_EQ(scene.server().puts(scene.shas[0]).size(), 64);
         }},
        {"damaged three times",
         {1000},
         [](Scene &scene) {
             scene.server().put = refusedFirst(scene, 1000, refusal(422, "hash_mismatch"));
         },
         failed(1, damagedText),
         [](Scene &scene) {
             EXPECT_EQ(scene.server().begins(scene.shas[0]), 3);
             expectFailed(scene, 0, damagedText);
             EXPECT_EQ(scene.onDisk(0).restarts, 3);
             // A later run reports it without asking the server.
             scene.server().calls.clear();
             EXPECT_EQ(scene.bench->upload(scene.shas), failed(1, damagedText));
             expectNoServerCall(scene);
         }},
        {"damaged twice, then taken",
         {1000},
         [](Scene &scene) {
             scene.server().put = refusedFirst(scene, 2, refusal(422, "hash_mismatch"));
         },
         complete(1, 1),
         [](Scene &scene) { EXPECT_EQ(scene.onDisk(0).restarts, 2); }},
        {"not_found drops the upload",
         {1000},
         [](Scene &scene) {
             scene.server().put = refusedFirst(scene, 1, refusal(404, "not_found"));
             scene.server().begin = [&scene](const SyncFileBeginRequest &request, int number) {
                 if (number == 2)
                     expectUploading(scene, 0, std::nullopt, 0);
                 return scene.server().answerBegin(request);
             };
         },
         complete(1, 1)},
        {"chunk_too_large begins again",
         {1000},
         [](Scene &scene) {
             scene.server().put = refusedFirst(scene, 1, refusal(413, "chunk_too_large"));
         },
         complete(1, 1),
         [](Scene &scene) { EXPECT_EQ(scene.server().begins(scene.shas[0]), 2); }},
        {"401 without a code: no file service",
         {1000},
         beginThrows(refusal(401, "")),
         unavailable(1),
         [](Scene &scene) { EXPECT_EQ(scene.onDisk(0).state, SyncFileState::pending); }},
        {"sync_disabled", {1000}, beginThrows(refusal(403, "sync_disabled")), unavailable(1)},
        {"401 with a code of its own",
         {1000},
         beginThrows(refusal(401, "token_odd", s("Your token is odd."))),
         failed(1, s("Your token is odd.")),
         [](Scene &scene) { expectFailed(scene, 0, s("Your token is odd.")); }},
        {"refusal without a message",
         {1000},
         beginThrows(refusal(400, "bad_name", s(""))),
         failed(1, couldNotSend),
         [](Scene &scene) { expectFailed(scene, 0, couldNotSend); }},
        {"503 without a code",
         {1000},
         beginThrows(refusal(503, "")),
         waiting(1, stillUploading),
         [](Scene &scene) { EXPECT_EQ(scene.onDisk(0).state, SyncFileState::pending); }},
        {"rate_limited",
         {1000},
         beginThrows(refusal(400, "rate_limited")),
         waiting(1, stillUploading)},
        {"connection lost after a chunk",
         {100'000},
         [](Scene &scene) {
             scene.server().put = [&scene](const Call &call, const QByteArray &chunk, int number) {
                 if (number == 2)
                     throw NetworkError(QNetworkReply::RemoteHostClosedError, s("closed"));
                 return scene.take(call, chunk);
             };
         },
         waiting(1, stillUploading),
         [](Scene &scene) {
             expectUploading(scene, 0, ScriptedServer::uploadIdOf(scene.shas[0]), 65536);
         }},
        {"quota full for one, connection lost for the other",
         {1000, 1000},
         [](Scene &scene) {
             scene.bench->uploader.setUploading(scene.shas[0], s("u-old"), 10);
             scene.server().begin = [&scene](const SyncFileBeginRequest &request,
                                             int) -> SyncFileBeginResponse {
                 if (request.sha256 == scene.shas[0])
                     throw refusal(507, "quota_exceeded");
                 throw NetworkError(QNetworkReply::OperationCanceledError, s("cancelled"));
             };
         },
         waiting(2, quotaFull),
         [](Scene &scene) {
             const SyncFileEntry entry = scene.onDisk(0);
             EXPECT_EQ(entry.state, SyncFileState::pending);
             EXPECT_EQ(entry.uploadId, s("u-old"));
             EXPECT_EQ(entry.offset, 10);
             EXPECT_EQ(scene.onDisk(1).state, SyncFileState::pending);
         }},
        {"one failed, one without file service",
         {1000, 1000},
         [](Scene &scene) {
             scene.server().begin = [&scene](const SyncFileBeginRequest &request,
                                             int) -> SyncFileBeginResponse {
                 if (request.sha256 == scene.shas[0])
                     throw refusal(400, "bad_name", s("Bad name."));
                 throw refusal(405, "");
             };
         },
         unavailable(2),
         [](Scene &scene) { expectFailed(scene, 0, s("Bad name.")); }},
        {"answer that does not decode",
         {1000},
         beginThrows(DecodingError(s("Missing value for key \"upload_id\"."))),
         failed(1, s("Something went wrong. Please try again.")),
         [](Scene &scene) {
             expectFailed(scene, 0, s("Something went wrong. Please try again."));
         }},
        {"answer that is not HTTP",
         {1000},
         beginThrows(OdooError::invalidResponse()),
         failed(1, s("The server couldn't complete the request. Please try again."))},
        {"blob cut short",
         {1000},
         [](Scene &scene) {
             put(scene.bench->store->blobPath(scene.shas[0]), scene.bytes[0].left(999));
         },
         failed(1, missingText),
         [](Scene &scene) {
             expectNoServerCall(scene);
             expectFailed(scene, 0, missingText);
         }},
        {"blob gone",
         {1000},
         [](Scene &scene) { QFile::remove(scene.bench->store->blobPath(scene.shas[0])); },
         failed(1, missingText),
         [](Scene &scene) {
             expectNoServerCall(scene);
             expectFailed(scene, 0, missingText);
         }},
        {"blob cut short during the upload",
         {100'000},
         [](Scene &scene) {
             scene.server().put = [&scene](const Call &call, const QByteArray &chunk, int) {
                 put(scene.bench->store->blobPath(scene.shas[0]), scene.bytes[0].left(70'000));
                 return scene.take(call, chunk);
             };
         },
         failed(1, missingText),
         [](Scene &scene) {
             EXPECT_EQ(chunksOf(scene.server().puts(scene.shas[0])),
                       (QList<std::pair<qint64, qint64>>{{0, 65536}}));
             expectFailed(scene, 0, missingText);
         }},
        {"no entry",
         {},
         {},
         failed(1, missingText),
         [](Scene &scene) {
             expectNoServerCall(scene);
             EXPECT_TRUE(reopened(scene.bench->root()).files.isEmpty());
         },
         [](const Scene &) { return QStringList{fingerprintOf("never staged")}; }},
        {"failed before the run",
         {1000},
         [](Scene &scene) { scene.bench->uploader.fail(scene.shas[0], s("Old failure.")); },
         failed(1, s("Old failure.")),
         expectNoServerCall},
        {"complete before the run",
         {1000},
         [](Scene &scene) { scene.bench->uploader.markComplete(scene.shas[0]); },
         complete(1, 1),
         expectNoServerCall},
    };

    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        runScenario(scenario);
    }
}

TEST(FileUploaderWorker, ClassifiesRefusalsByCodeFirstAndStatusSecond)
{
    using Next = FileUploader::Next;
    struct Row
    {
        int status;
        const char *code;
        Next next;
    };
    const std::vector<Row> rows{
        {422, "hash_mismatch", Next::damagedFile},
        {409, "offset_mismatch", Next::restartUpload},
        {404, "not_found", Next::restartUpload},
        {413, "chunk_too_large", Next::beginAgain},
        {507, "quota_exceeded", Next::quotaFull},
        {400, "rate_limited", Next::tryLater},
        {401, "bearer_required", Next::serviceOff},
        {403, "sync_disabled", Next::serviceOff},
        {401, "", Next::serviceOff},
        {403, "", Next::serviceOff},
        {404, "", Next::serviceOff},
        {405, "", Next::serviceOff},
        {401, "token_odd", Next::giveUp}, // a code of its own never means "no service"
        {404, "gone_elsewhere", Next::giveUp},
        {429, "", Next::tryLater},
        {500, "", Next::tryLater},
        {503, "busy", Next::tryLater},
        {400, "", Next::giveUp},
        {406, "", Next::giveUp},
        {409, "Offset_Mismatch", Next::giveUp}, // codes compare exactly
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + ' ' + row.code);
        EXPECT_EQ(FileUploader::classify(refusal(row.status, row.code)), row.next);
    }
}

TEST(FileUploaderWorker, ProgressFollowsEveryFinishedFileOfTheTour)
{
    UploadBench bench;
    QStringList shas;
    for (char seed : {'a', 'b', 'c'})
        shas.append(bench.stage(pngBytes(1000, seed)));
    QStringList progress;
    bench.uploader.setProgressHandler(
        [&progress](const QString &tourId, int done, std::optional<int> total) {
            progress.append(s("%1 %2/%3").arg(tourId).arg(done).arg(total.value_or(-1)));
        });
    bench.uploader.trackTour(s("t"), shas);
    progress.clear();

    EXPECT_EQ(bench.upload({}, s("t")), complete(0, 0));
    EXPECT_TRUE(progress.isEmpty());
    bench.server.begin = [](const SyncFileBeginRequest &request, int) -> SyncFileBeginResponse {
        throw NetworkError(QNetworkReply::TimeoutError, s("timed out ") + request.name);
    };
    EXPECT_EQ(bench.upload(shas, s("t")), waiting(3, stillUploading));
    EXPECT_EQ(progress, (QStringList{s("t 0/3"), s("t 0/3"), s("t 0/3")}));

    progress.clear();
    bench.server.begin = {};
    EXPECT_EQ(bench.upload(shas), complete(3, 3));
    EXPECT_TRUE(progress.isEmpty());
    bench.uploader.markMissing(shas);
    EXPECT_EQ(bench.upload(shas, s("t")), complete(3, 3));
    EXPECT_EQ(progress, (QStringList{s("t 1/3"), s("t 2/3"), s("t 3/3")}));
}

namespace {

// Holds every begin call until the test answers it.
class GatedServer : public SyncFileTransport
{
public:
    using Answer = std::function<SyncFileBeginResponse()>;

    QCoro::Task<SyncFileBeginResponse> beginFileUpload(const SyncFileBeginRequest &request) override
    {
        const QString sha = request.sha256;
        started.append(sha);
        held.insert(sha);
        mostHeld = std::max(mostHeld, int(held.size()));
        while (!answers.contains(sha))
            co_await QCoro::sleepFor(1ms);
        held.remove(sha);
        const Answer answer = answers.take(sha);
        co_return answer();
    }
    QCoro::Task<SyncFilePutResponse> putFileChunk(const QString &, qint64,
                                                  const QByteArray &) override
    {
        ADD_FAILURE() << "no chunk was expected";
        co_return SyncFilePutResponse{};
    }

    QStringList started;
    QSet<QString> held;
    int mostHeld = 0;
    QHash<QString, Answer> answers;
};

} // namespace

TEST(FileUploaderWorker, TwoFilesAtATimeStartedInListOrder)
{
    QTemporaryDir dir;
    auto store = std::make_shared<SyncUploadStore>(dir.path());
    GatedServer server;
    FileUploader uploader(server, store);
    QStringList shas;
    for (char seed : {'a', 'b', 'c', 'd', 'e'})
        shas.append(awaitTask(uploader.stage(pngBytes(500, seed), s("shot"))).sha256);
    const auto completes = [] { return SyncFileBeginResponse{s("complete"), s("u"), 0, 0}; };
    const auto refuses = [](const char *message) {
        return [message]() -> SyncFileBeginResponse { throw refusal(400, "bad_name", s(message)); };
    };
    const auto startedCount = [&server](int count) {
        return QTest::qWaitFor([&server, count] { return server.started.size() == count; }, 5000);
    };

    QCoro::Task<SyncUploadResult> running = uploader.upload(shas, std::nullopt);
    ASSERT_TRUE(startedCount(2));
    QTest::qWait(20); // nothing else starts while both are held
    EXPECT_EQ(server.started, shas.mid(0, 2));

    // The second file ends first: the third takes its place, the first is still held.
    server.answers.insert(shas[1], refuses("Second refused."));
    ASSERT_TRUE(startedCount(3));
    EXPECT_EQ(server.held, (QSet<QString>{shas[0], shas[2]}));
    server.answers.insert(shas[0], refuses("First refused."));
    ASSERT_TRUE(startedCount(4));
    for (int file = 2; file < 5; ++file)
        server.answers.insert(shas[file], completes);

    const SyncUploadResult result = awaitTask(std::move(running));
    EXPECT_EQ(server.started, shas);
    EXPECT_EQ(server.mostHeld, 2);
    // The first failure in the order the files ended speaks for the run.
    EXPECT_EQ(result, (SyncUploadResult{SyncUploadOutcome::failed, 3, 5, s("Second refused.")}));
}
