#include "RecordCases.h"
#include "api/ErrorBodies.h"
#include "api/JsonEncodingError.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "api/RecordedTourBodyError.h"
#include "api/SyncErrorBodies.h"
#include "api/SyncFileError.h"
#include "api/UserFacingMessage.h"
#include "support/Utf8.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const QString unreachable =
    s("Couldn't reach the server. Check your internet connection and try again.");
const QString networkFailure = s("A network error occurred. Please try again.");
const QString expired = s("Your session has expired. Please sign in again.");
const QString unavailable = s("The server couldn't complete the request. Please try again.");
const QString generic = s("Something went wrong. Please try again.");

struct MessageCase
{
    const char *name;
    std::function<void()> raise;
    QString sentence;
    QString description; // what(); not checked when empty
};

struct Foreign
{
};

} // namespace

TEST(UserFacingMessage, OneSentenceForEveryError)
{
    const auto network = [](QNetworkReply::NetworkError code) {
        return [code] { throw NetworkError(code, QStringLiteral("detail")); };
    };
    const MessageCase cases[] = {
        {"refused", network(QNetworkReply::ConnectionRefusedError), unreachable, {}},
        {"host not found", network(QNetworkReply::HostNotFoundError), unreachable, {}},
        {"timed out", network(QNetworkReply::TimeoutError), unreachable, {}},
        {"connection lost", network(QNetworkReply::RemoteHostClosedError), unreachable, {}},
        {"network down", network(QNetworkReply::TemporaryNetworkFailureError), unreachable, {}},
        {"cancelled", network(QNetworkReply::OperationCanceledError), networkFailure, {}},
        {"TLS", network(QNetworkReply::SslHandshakeFailedError), networkFailure, {}},
        {"redirect refused", network(QNetworkReply::InsecureRedirectError), networkFailure, {}},
        {"unknown network", network(QNetworkReply::UnknownNetworkError), networkFailure, {}},
        {"broken answer", network(QNetworkReply::ProtocolFailure), networkFailure, {}},

        {"401", [] { throw OdooError::httpError(401); }, expired, s("HTTP error 401")},
        {"403", [] { throw OdooError::httpError(403); }, expired, s("HTTP error 403")},
        {"400", [] { throw OdooError::httpError(400); }, unavailable, s("HTTP error 400")},
        {"402", [] { throw OdooError::httpError(402); }, unavailable, s("HTTP error 402")},
        {"404", [] { throw OdooError::httpError(404); }, unavailable, s("HTTP error 404")},
        {"500", [] { throw OdooError::httpError(500); }, unavailable, s("HTTP error 500")},
        {"-1", [] { throw OdooError::httpError(-1); }, unavailable, s("HTTP error -1")},
        {"server text", [] { throw OdooError::serverError(s("portal_user")); }, unavailable,
         s("portal_user")},
        {"invalid response", [] { throw OdooError::invalidResponse(); }, unavailable,
         s("Invalid server response")},
        {"not configured", [] { throw OdooError::notConfigured(); },
         s("Server URL, login, and password are required"),
         s("Server URL, login, and password are required")},
        {"invalid URL", [] { throw OdooError::invalidURL(); }, s("Invalid server URL"),
         s("Invalid server URL")},

        {"file missing message",
         [] { throw SyncFileError(409, s("file_missing"), s("Send it")); },
         s("Send it"),
         {}},
        {"file missing code",
         [] { throw SyncFileError(409, s("file_missing"), s("")); },
         s("file_missing"),
         {}},
        {"file service status",
         [] { throw SyncFileError(413, QString()); },
         s("HTTP error 413"),
         {}},
        {"another component",
         [] { throw RecordedTourBodyError(s("shot-1"), s("Login form")); },
         s("The image of screenshot “Login form” can't be read."),
         {}},
        {"component without text", [] { throw OrveloError(QString()); }, generic, {}},
        {"decoding", [] { throw DecodingError(s("Missing value for key \"id\".")); }, generic, {}},
        {"encoding", [] { throw JsonEncodingError(s("not finite")); }, generic, {}},
        {"standard exception", [] { throw std::runtime_error("boom"); }, generic, {}},
        {"not an exception", [] { throw Foreign(); }, generic, {}},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::exception_ptr error;
        try {
            c.raise();
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(userFacingMessage(error), c.sentence);
        if (!c.description.isEmpty()) {
            try {
                std::rethrow_exception(error);
            } catch (const OdooError &e) {
                EXPECT_EQ(e.errorDescription(), c.description);
                EXPECT_EQ(QString::fromUtf8(e.what()), c.description);
            }
        }
    }
}

TEST(ErrorBodies, DecodeWhatTheServerSends)
{
    runDecodeCases<APIError>({
        {"text error with more keys", R"({"error": "invalid key", "code": 7})",
         [](const APIError &e) { EXPECT_EQ(e.error, s("invalid key")); }},
        {"error is a number", R"({"error": 5})", {}},
        {"error is null", R"({"error": null})", {}},
        {"no error", R"({"message": "x"})", {}},
        {"not JSON", "<html>", {}},
    });
    runDecodeCases<SyncErrorBody>({
        {"full", R"({"error": "file_missing", "message": "m", "next_offset": 9000000000,
                    "chunk_bytes": 65536, "max_bytes": 1, "retry_after_s": 3, "missing": ["a"]})",
         [](const SyncErrorBody &b) {
             EXPECT_EQ(b.error, s("file_missing"));
             EXPECT_EQ(b.message, s("m"));
             EXPECT_EQ(b.nextOffset, 9000000000LL);
             EXPECT_EQ(b.chunkBytes, 65536);
             EXPECT_EQ(b.maxBytes, 1);
             EXPECT_EQ(b.retryAfterSeconds, 3);
             EXPECT_EQ(b.missing, QStringList{s("a")});
         }},
        {"empty", "{}",
         [](const SyncErrorBody &b) {
             EXPECT_EQ(b, SyncErrorBody());
             EXPECT_EQ(encodeJsonRecord(b), QByteArray("{}"));
         }},
        {"missing null", R"({"missing": null})",
         [](const SyncErrorBody &b) { EXPECT_FALSE(b.missing.has_value()); }},
        {"offset as text", R"({"next_offset": "12"})", {}},
    });
}

TEST(ErrorBodies, FileServiceRefusals)
{
    EXPECT_EQ(
        SyncErrorBodies::fileMissing(409, R"({"error": "file_missing", "missing": ["a", "b"]})"),
        (QStringList{s("a"), s("b")}));
    EXPECT_EQ(SyncErrorBodies::fileMissing(409, R"({"error": "file_missing"})"), QStringList());
    EXPECT_FALSE(SyncErrorBodies::fileMissing(400, R"({"error": "file_missing"})"));
    EXPECT_FALSE(SyncErrorBodies::fileMissing(409, R"({"error": "conflict"})"));
    EXPECT_FALSE(SyncErrorBodies::fileMissing(409, R"({"error": "file_missing", "missing": [1]})"));

    const SyncFileError full = SyncFileError::from(
        429, R"({"error": "slow_down", "next_offset": 5, "chunk_bytes": 7, "max_bytes": 9})", 30);
    EXPECT_EQ(full.code(), s("slow_down"));
    EXPECT_EQ(full.nextOffset(), 5);
    EXPECT_EQ(full.chunkBytes(), 7);
    EXPECT_EQ(full.retryAfterSeconds(), 30);
    EXPECT_TRUE(full.missing().isEmpty());
    EXPECT_EQ(QString::fromUtf8(full.what()), s("slow_down"));

    const SyncFileError unreadable = SyncFileError::from(503, "<html>", std::nullopt);
    EXPECT_EQ(unreadable.code(), QString());
    EXPECT_FALSE(unreadable.message() || unreadable.retryAfterSeconds());
    EXPECT_EQ(userFacingMessage(unreadable), s("HTTP error 503"));
}
