// The loopback file service through the real REST client: what the upload tests build
// on behaves like the server's file service.

#include "FileServiceFixture.h"
#include "api/SyncFileError.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"

#include <exception>
#include <optional>

using namespace toursynctest;

namespace {

SyncFileBeginRequest announce(const QByteArray &bytes)
{
    return {sha256Of(bytes),
            bytes.size(),
            QStringLiteral("image/png"),
            QStringLiteral("a.png"),
            QStringLiteral("photo"),
            QStringLiteral("original")};
}

std::optional<SyncFileError> refusalOf(QCoro::Task<SyncFilePutResponse> call)
{
    try {
        awaitTask(std::move(call));
    } catch (const SyncFileError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST_F(FileServiceTest, ChunksAtTheServiceOffsetAssembleTheFile)
{
    const QByteArray bytes = noiseBytes(200'000);
    const SyncFileBeginRequest request = announce(bytes);
    service->control({{QStringLiteral("chunk_bytes"), 65536}});

    const SyncFileBeginResponse begun = awaitTask(client.beginFileUpload(request));
    EXPECT_EQ(begun.status, QStringLiteral("partial"));
    EXPECT_EQ(begun.nextOffset, 0);
    EXPECT_EQ(begun.chunkBytes, 65536);

    SyncFilePutResponse answer;
    for (qint64 offset = 0; offset < bytes.size(); offset += begun.chunkBytes) {
        const QByteArray chunk = bytes.mid(offset, begun.chunkBytes);
        answer = awaitTask(client.putFileChunk(begun.uploadId, offset, chunk));
        EXPECT_EQ(answer.nextOffset, offset + chunk.size());
    }
    EXPECT_TRUE(answer.isComplete());
    EXPECT_EQ(readFile(service->storedFile(request.sha256)), bytes);

    const SyncFileBeginResponse again = awaitTask(client.beginFileUpload(request));
    EXPECT_TRUE(again.isComplete());
    EXPECT_EQ(again.nextOffset, bytes.size());

    // The client's "db" query and key were taken; each chunk is logged where it went.
    const QList<SyncFileService::Request> chunks = chunkRequests();
    ASSERT_EQ(chunks.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chunks[i].path,
                  QStringLiteral("/api/v1/orvelo_capture/sync/files/") + begun.uploadId);
        EXPECT_EQ(chunks[i].offset, i * 65536);
        EXPECT_EQ(chunks[i].length, i < 3 ? 65536 : 200'000 - 3 * 65536);
        EXPECT_EQ(chunks[i].status, 200);
    }
}

TEST_F(FileServiceTest, AnUploadGoesOnFromTheOffsetTheServiceHolds)
{
    const QByteArray bytes = noiseBytes(10'000);
    const SyncFileBeginRequest request = announce(bytes);
    const SyncFileBeginResponse begun = awaitTask(client.beginFileUpload(request));
    const QByteArray head = bytes.left(4096);
    awaitTask(client.putFileChunk(begun.uploadId, 0, head));

    // A chunk sent again, or one past a gap, is refused with where to go on.
    for (const qint64 offset : {qint64(0), qint64(6000)}) {
        SCOPED_TRACE(offset);
        const QByteArray chunk = bytes.mid(offset, 1000);
        const std::optional<SyncFileError> refusal =
            refusalOf(client.putFileChunk(begun.uploadId, offset, chunk));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->status(), 409);
        EXPECT_EQ(refusal->code(), QStringLiteral("offset_mismatch"));
        EXPECT_EQ(refusal->nextOffset(), 4096);
    }

    // Announced again, by a client that restarted, or to a restarted service.
    for (const bool restartService : {false, true}) {
        SCOPED_TRACE(restartService);
        if (restartService)
            startService();
        const SyncFileBeginResponse resumed = awaitTask(client.beginFileUpload(request));
        EXPECT_EQ(resumed.status, QStringLiteral("partial"));
        EXPECT_EQ(resumed.uploadId, begun.uploadId);
        EXPECT_EQ(resumed.nextOffset, 4096);
    }
    const QByteArray tail = bytes.mid(4096);
    EXPECT_TRUE(awaitTask(client.putFileChunk(begun.uploadId, 4096, tail)).isComplete());
    EXPECT_EQ(readFile(service->storedFile(request.sha256)), bytes);
}

TEST_F(FileServiceTest, BytesThatDoNotMatchTheFingerprintStartOverFromZero)
{
    const QByteArray bytes = noiseBytes(5000);
    const SyncFileBeginRequest request = announce(bytes);
    const SyncFileBeginResponse begun = awaitTask(client.beginFileUpload(request));
    QByteArray damaged = bytes;
    damaged[2500] = char(~damaged[2500]);

    const std::optional<SyncFileError> refusal =
        refusalOf(client.putFileChunk(begun.uploadId, 0, damaged));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status(), 422);
    EXPECT_EQ(refusal->code(), QStringLiteral("hash_mismatch"));

    const SyncFileBeginResponse again = awaitTask(client.beginFileUpload(request));
    EXPECT_EQ(again.status, QStringLiteral("partial"));
    EXPECT_EQ(again.nextOffset, 0);
    EXPECT_FALSE(QFile::exists(service->storedFile(request.sha256)));
}
