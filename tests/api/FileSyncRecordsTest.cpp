#include "api/FileSyncRecords.h"

#include "RecordCases.h"
#include "api/OdooError.h"
#include "api/WhoAmIResponse.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

TEST(WhoAmIResponse, TellsWhetherToursTakeFingerprints)
{
    const auto takesTours = [](bool expected) {
        return [expected](const WhoAmIResponse &r) {
            EXPECT_EQ(r.acceptsFileReferences(s("recorded_tour")), expected);
        };
    };
    runDecodeCases<WhoAmIResponse>({
        {"full",
         R"({"version": 3, "user": "x", "sync": {"files": {"chunk_bytes": 1048576,
             "file_refs": ["daily_report", "recorded_tour"]}}})",
         [](const WhoAmIResponse &r) {
             EXPECT_TRUE(r.acceptsFileReferences(s("recorded_tour")));
             EXPECT_EQ(r.version, 3);
             EXPECT_EQ(r.sync->files->chunkBytes, 1048576);
         }},
        {"minimal", "{}", takesTours(false)},
        {"other kinds only", R"({"sync": {"files": {"file_refs": ["daily_report"]}}})",
         takesTours(false)},
        {"other letter case", R"({"sync": {"files": {"file_refs": ["Recorded_Tour"]}}})",
         takesTours(false)},
        {"empty list", R"({"sync": {"files": {"file_refs": []}}})", takesTours(false)},
        {"list null", R"({"sync": {"files": {"file_refs": null}}})", takesTours(false)},
        {"files null", R"({"sync": {"files": null}})", takesTours(false)},
        {"version as text", R"({"version": "3"})", {}},
        {"refs not texts", R"({"sync": {"files": {"file_refs": [1]}}})", {}},
    });
    const WhoAmIResponse a =
        decodeJsonRecord<WhoAmIResponse>(R"({"sync": {"files": {"file_refs": ["caf\u00e9"]}}})");
    const WhoAmIResponse b =
        decodeJsonRecord<WhoAmIResponse>(R"({"sync": {"files": {"file_refs": ["cafe\u0301"]}}})");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, WhoAmIResponse{});
}

TEST(FileSyncRecords, BeginBodyAndAnswers)
{
    const SyncFileBeginRequest empty{QString(64, u'a'), 0,          s("image/png"),
                                     s("shot-1.png"),   s("photo"), s("original")};
    const QJsonObject encoded = encodedObject(empty);
    EXPECT_EQ(encoded.keys().size(), 6);
    EXPECT_TRUE(encoded.value(s("size")).isDouble());
    EXPECT_EQ(encodeJsonRecord(empty).count("\"size\":0"), 1); // an integer, also for 0 bytes

    runDecodeCases<SyncFileBeginResponse>({
        {"full",
         R"({"status": "partial", "upload_id": "u1", "next_offset": 4096, "chunk_bytes": 65536})",
         [](const SyncFileBeginResponse &r) {
             EXPECT_FALSE(r.isComplete());
             EXPECT_EQ(r.startOffset(8192), 4096);
         }},
        {"already held",
         R"({"status": "complete", "upload_id": "u1", "next_offset": 0, "chunk_bytes": 0})",
         [](const SyncFileBeginResponse &r) { EXPECT_TRUE(r.isComplete()); }},
        {"no chunk size", R"({"status": "new", "upload_id": "u1", "next_offset": 0})", {}},
        {"offset null",
         R"({"status": "new", "upload_id": "u1", "next_offset": null, "chunk_bytes": 1})",
         {}},
    });
    runDecodeCases<SyncFilePutResponse>({
        {"full", R"({"next_offset": 10, "status": "complete", "sha256": "ab"})",
         [](const SyncFilePutResponse &r) { EXPECT_TRUE(r.isComplete()); }},
        {"empty", "{}",
         [](const SyncFilePutResponse &r) {
             EXPECT_EQ(r, SyncFilePutResponse{});
             EXPECT_FALSE(r.isComplete());
         }},
        {"offset as text", R"({"next_offset": "10"})", {}},
    });
}

TEST(FileSyncRecords, ChunkLengthFollowsTheServerWithinBounds)
{
    const std::pair<qint64, qint64> cases[] = {
        {0, 1048576},   {-5, 1048576},      {1, 65536},         {65536, 65536},
        {65537, 65537}, {8388607, 8388607}, {8388608, 8388608}, {20000000, 8388608},
    };
    for (const auto &[proposed, length] : cases) {
        SCOPED_TRACE(proposed);
        EXPECT_EQ(SyncFileBeginResponse::chunkLength(proposed), length);
    }
}

// An upload follows the server's offsets only while they stay inside the file and
// move forward; anything else would loop or send past the end.
TEST(FileSyncRecords, OffsetsOutsideTheFileOrNotAdvancingAreRefused)
{
    const qint64 size = 1000;
    const auto begin = [](qint64 next) {
        return SyncFileBeginResponse{s("partial"), s("u"), next, 0};
    };
    EXPECT_EQ(begin(0).startOffset(size), 0);
    EXPECT_EQ(begin(size).startOffset(size), size);
    EXPECT_THROW(begin(-1).startOffset(size), OdooError);
    EXPECT_THROW(begin(size + 1).startOffset(size), OdooError);

    const struct
    {
        const char *name;
        std::optional<qint64> next;
        qint64 chunkOffset;
        qint64 chunkLength;
        std::optional<qint64> following; // nothing: refused
    } cases[] = {
        {"server offset", 600, 0, 500, 600},
        {"after the chunk", std::nullopt, 0, 500, 500},
        {"to the end", std::nullopt, 500, 500, 1000},
        {"behind", 100, 500, 500, std::nullopt},
        {"same place", 500, 500, 500, std::nullopt},
        {"negative", -1, 0, 500, std::nullopt},
        {"beyond the file", 1001, 500, 500, std::nullopt},
        {"empty chunk without offset", std::nullopt, 1000, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SyncFilePutResponse answer{c.next, s("partial"), std::nullopt};
        if (c.following) {
            EXPECT_EQ(answer.followingOffset(c.chunkOffset, c.chunkLength, size), *c.following);
            continue;
        }
        try {
            answer.followingOffset(c.chunkOffset, c.chunkLength, size);
            ADD_FAILURE() << "followed";
        } catch (const OdooError &error) {
            EXPECT_EQ(error.kind(), OdooError::Kind::InvalidResponse);
        }
    }
}
