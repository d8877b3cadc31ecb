#pragma once

#include "drawings/JsonValue.h"
#include "support/FakeServer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// The server's sheet markups API on a FakeServer: markup pushes with write versions,
// conflicts, superseded revisions and idempotent creates, full pulls in pages and pulls
// since a cursor with "deleted" and "reset" answers, and switches for the failures a
// real server shows (refused key, missing sheet, refused markup, server errors,
// dropped connections, stalled answers).
//
// It checks what clients send against the protocol: a request or an op it cannot read
// is refused and noted in protocolErrors(), which a test expects to stay empty.
class FakeDrawingsServer
{
public:
    enum class Fault {
        Unauthorized,   // 401 {"message": ...}
        NotFound,       // 404 {"message": ...}
        Unprocessable,  // 422 {"message": ...}
        ServerError,    // 500 without a body
        BadGateway,     // 502 with an HTML page
        Drop,           // the connection closes before anything is done
        DropAfterWrite, // the work is done, then the connection closes unanswered
    };
    enum class Calls { Any, Push, Pull };

    FakeDrawingsServer();

    QUrl url() const { return m_http.url(); }
    // Every request as it arrived.
    FakeServer &http() { return m_http; }

    // Requests whose bearer key differs get 401. Any key is taken until this is set.
    void setApiKey(const QString &key) { m_apiKey = key; }

    // The next `times` calls of that kind meet `fault` (every one when `times` is -1,
    // until clearFaults()). Faults given earlier are met first.
    void failNext(Fault fault, int times = 1, Calls calls = Calls::Any);
    // The same with an answer of the test's own (a 408, 429 or 503, an odd body).
    void answerNext(const FakeServer::Response &response, int times = 1, Calls calls = Calls::Any);
    void clearFaults() { m_faults.clear(); }
    // A push holding an op on `uuid` is refused as a whole with 422 and `message`.
    void refuseMarkup(const QString &uuid, const QString &message = QStringLiteral("Invalid markup"));
    // Pushes to and pulls of the sheet revision get 404.
    void setSheetMissing(qint64 sheet) { m_missingSheets.insert(sheet); }
    // From now on pushes are carried out as they arrive but answered only once the
    // returned latch is released.
    std::shared_ptr<FakeServer::Latch> stallPushes();
    void stopStalling() { m_stall.reset(); }
    // Pages of full pulls hold at most this many markups (the client asks for 5000).
    void setMaxPageSize(int size) { m_maxPageSize = size; }
    // The next pull since a cursor of the sheet answers with every markup and "reset".
    void resetNextPull(qint64 sheet) { m_resetNext.insert(sheet); }

    // `old` was replaced by `current`: pushes to `old` are answered "superseded". With
    // `carry`, each markup of `old` is copied to `current` under a new uuid, which the
    // answers name in "carried_to".
    void replaceRevision(qint64 old, qint64 current, bool carry = true);
    // The uuid `uuid` of `old` was carried to, if any.
    std::optional<QString> carriedTo(qint64 old, const QString &uuid) const;

    // Another client's edits, straight on the server. They return false when the
    // markup does not exist.
    QString addMarkup(qint64 sheet, const JsonObject &content, const QString &uuid = {});
    bool editMarkup(qint64 sheet, const QString &uuid, const JsonObject &content);
    bool deleteMarkup(qint64 sheet, const QString &uuid);

    // The server's object of a markup (content plus "id", "write_version" and its own keys).
    std::optional<JsonObject> markup(qint64 sheet, const QString &uuid) const;
    // The sheet's markups in creation order.
    QList<JsonObject> markups(qint64 sheet) const;
    std::optional<qint64> writeVersion(qint64 sheet, const QString &uuid) const;
    // How often a create of `uuid` made a markup (a repeated create does not).
    int createCount(const QString &uuid) const { return m_creates.value(uuid); }
    // Comment bodies stored on a markup, in arrival order.
    QStringList comments(qint64 sheet, const QString &uuid) const;

    // Bodies of every push that reached the markups (not those a fault stopped).
    QList<JsonObject> pushBodies() const { return m_pushBodies; }
    int pullCount() const { return m_pulls; }
    QStringList protocolErrors() const { return m_protocolErrors; }
    // GET ".../sheet/<sheet>/screen" answers `screen` (as the sheet's page describes it to
    // the markup editor); 404 while none is set.
    void setScreen(qint64 sheet, const JsonObject &screen) { m_screens.insert(sheet, screen); }
    // GET ".../sheet/<sheet>" answers `record` with 200 (any JSON, so that a test can
    // answer something that is no sheet); 404 while none is set.
    void setSheetRecord(qint64 sheet, const JsonValue &record) { m_records.insert(sheet, record); }

    // The "server_time" the next answer carries.
    QString serverTime() const;

private:
    struct Stored
    {
        JsonObject content; // without the server's own keys
        qint64 writeVersion = 1;
        qint64 changedAt = 0;
        QStringList comments;
        QSet<QString> commentUuids;
        bool carried = false;
    };
    struct Sheet
    {
        QStringList order;
        QHash<QString, Stored> markups;
        QList<std::pair<QString, qint64>> deleted; // uuid, when
        std::optional<qint64> replacedBy;
        QHash<QString, QString> carried; // old uuid -> uuid on the replacing revision
    };
    struct PlannedFault
    {
        std::optional<Fault> fault; // none: `answer`
        Calls calls;
        int remaining;
        FakeServer::Response answer;
    };

    FakeServer::Response handle(const FakeServer::Request &request);
    FakeServer::Response handlePush(qint64 sheet, const FakeServer::Request &request);
    FakeServer::Response handlePull(qint64 sheet, const FakeServer::Request &request);
    JsonObject applyOp(qint64 sheet, const JsonObject &op);
    JsonObject supersededResult(const Sheet &sheet, const QString &uuid) const;
    std::optional<PlannedFault> takeFault(Calls calls);
    JsonObject serverObject(const QString &uuid, const Stored &stored) const;
    FakeServer::Response refuse(int status, const QString &protocolError);
    qint64 tick() { return ++m_now; }
    std::optional<qint64> cursorTime(const QString &cursor) const;

    FakeServer m_http;
    std::optional<QString> m_apiKey;
    QList<PlannedFault> m_faults;
    QHash<QString, QString> m_refused;
    QSet<qint64> m_missingSheets;
    QSet<qint64> m_resetNext;
    std::shared_ptr<FakeServer::Latch> m_stall;
    int m_maxPageSize = 5000;
    QHash<qint64, Sheet> m_sheets;
    QHash<qint64, JsonObject> m_screens;
    QHash<qint64, JsonValue> m_records;
    QHash<QString, int> m_creates;
    QList<JsonObject> m_pushBodies;
    int m_pulls = 0;
    QStringList m_protocolErrors;
    qint64 m_now = 0;
};
