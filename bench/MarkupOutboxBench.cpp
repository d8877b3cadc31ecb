// The markup outbox's two heavy paths, each beside its floor in the same run:
// - record() of single edits, one transaction each, against a bare sqlite3 loop that
//   writes the same rows (local row, seq counter, op) with the same pragmas (WAL,
//   synchronous=FULL, 5 s busy timeout) and payloads of the same size;
// - the merge of a 12,000-markup first pull (three pages, one write) into an empty
//   store, in rows per second.
// The database lives in a temporary folder, so the figures depend on that disk.
//   bench_markup_outbox

#include "drawings/EditorMarkupOp.h"
#include "drawings/LocalMarkup.h"
#include "drawings/MarkupOp.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/MarkupOutboxRules.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "foundation/Clock.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

constexpr qint64 sheet = 7;
constexpr qint64 pulledMarkups = 12000;

// A markup as the editor draws it: a shape with a few points and style keys.
JsonObject drawnMarkup(const QString &uuid, int n)
{
    JsonArray points;
    for (int i = 0; i < 8; ++i)
        points.append(JsonArray{100.5 + i * 3 + n, 220.25 + i});
    return JsonObject{
        {QStringLiteral("id"), uuid},       {QStringLiteral("type"), QStringLiteral("polyline")},
        {QStringLiteral("points"), points}, {QStringLiteral("stroke"), QStringLiteral("#e4572e")},
        {QStringLiteral("width"), 2},       {QStringLiteral("layer"), QStringLiteral("markup")}};
}

QString uuidFor(qint64 n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Answers every call at once; pages come from a prepared list.
class PreparedTransport final : public MarkupTransport
{
public:
    JsonArray markups;

    QCoro::Task<MarkupHttpResult> push(qint64, JsonValue) override
    {
        co_return MarkupHttpResult::failure(QStringLiteral("offline"));
    }
    QCoro::Task<MarkupHttpResult> pullPage(qint64, qint64 offset) override
    {
        const JsonArray page = markups.mid(offset, MarkupTransport::pageSize);
        MarkupHttpResult result;
        result.status = 200;
        result.body = JsonValue(JsonObject{{QStringLiteral("markups"), page},
                                           {QStringLiteral("total"), markups.size()},
                                           {QStringLiteral("server_time"), QStringLiteral("t1")}});
        co_return result;
    }
    QCoro::Task<MarkupHttpResult> pull(qint64, std::optional<QString>) override
    {
        co_return MarkupHttpResult::failure(QStringLiteral("offline"));
    }
};

template <typename T> T finished(QCoro::Task<T> task)
{
    // The prepared transport never suspends, so the task has finished already.
    std::optional<T> result;
    auto take = [&]() -> QCoro::Task<> { result = co_await task; };
    auto taking = take();
    if (!result)
        throw std::runtime_error("the task did not finish at once");
    return *result;
}

void BM_RecordSingleEdits(benchmark::State &state)
{
    QTemporaryDir folder;
    auto store = std::make_shared<SQLiteMarkupOutboxStore>(
        folder.filePath(QStringLiteral("markups.sqlite")));
    SystemClock clock;
    MarkupOutbox outbox(store, std::make_shared<PreparedTransport>(),
                        MarkupOutbox::clientIdentifier, QStringLiteral("bench-device"), clock);
    qint64 n = 0;
    for (auto _ : state) {
        const QString uuid = uuidFor(++n);
        outbox.record(sheet, {EditorMarkupOp::create(uuid, drawnMarkup(uuid, int(n)))});
    }
    state.SetItemsProcessed(state.iterations());
}

void check(int result, sqlite3 *db, int expected = SQLITE_OK)
{
    if (result != expected)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The same three writes as one recorded create, straight through the C interface.
void BM_BareSqliteCommits(benchmark::State &state)
{
    QTemporaryDir folder;
    const QByteArray path = folder.filePath(QStringLiteral("bare.sqlite")).toUtf8();
    sqlite3 *db = nullptr;
    check(
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        db);
    check(sqlite3_exec(
              db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=5000;",
              nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, SQLiteMarkupOutboxStore::schemaV1().toUtf8().constData(), nullptr,
                       nullptr, nullptr),
          db);

    const auto prepare = [&](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
        return statement;
    };
    sqlite3_stmt *begin = prepare("BEGIN IMMEDIATE");
    sqlite3_stmt *commit = prepare("COMMIT");
    sqlite3_stmt *local = prepare("INSERT INTO markup_local (sheet_revision_id, uuid, payload) "
                                  "VALUES (?, ?, ?)\nON CONFLICT (sheet_revision_id, uuid) DO "
                                  "UPDATE SET payload = excluded.payload");
    sqlite3_stmt *seq =
        prepare("INSERT OR REPLACE INTO markup_meta (key, value) VALUES ('seq', ?)");
    sqlite3_stmt *op = prepare("INSERT OR REPLACE INTO markup_op (seq, sheet_revision_id, uuid, "
                               "state, payload) VALUES (?, ?, ?, ?, ?)");

    // Payloads as long as the outbox's own for the same edit.
    const QString sample = uuidFor(1);
    const JsonObject cleaned = MarkupOutboxRules::clean(drawnMarkup(sample, 1), sample);
    MarkupOp sampleOp;
    sampleOp.seq = 1;
    sampleOp.sheetRevisionId = sheet;
    sampleOp.uuid = sample;
    sampleOp.object = cleaned;
    sampleOp.createdAt = 1765000000.125;
    const QByteArray localPayload =
        JsonValue(LocalMarkup{sheet, sample, cleaned, std::nullopt, std::nullopt}.toJson()).data();
    const QByteArray opPayload = JsonValue(sampleOp.toJson()).data();

    qint64 n = 0;
    for (auto _ : state) {
        const QByteArray uuid = uuidFor(++n).toUtf8();
        const QByteArray seqText = QByteArray::number(n);
        const auto run = [&](sqlite3_stmt *statement) {
            check(sqlite3_step(statement), db, SQLITE_DONE);
            sqlite3_reset(statement);
        };
        run(begin);
        sqlite3_bind_int64(local, 1, sheet);
        sqlite3_bind_text(local, 2, uuid.constData(), int(uuid.size()), SQLITE_STATIC);
        sqlite3_bind_text(local, 3, localPayload.constData(), int(localPayload.size()),
                          SQLITE_STATIC);
        run(local);
        sqlite3_bind_text(seq, 1, seqText.constData(), int(seqText.size()), SQLITE_STATIC);
        run(seq);
        sqlite3_bind_int64(op, 1, n);
        sqlite3_bind_int64(op, 2, sheet);
        sqlite3_bind_text(op, 3, uuid.constData(), int(uuid.size()), SQLITE_STATIC);
        sqlite3_bind_text(op, 4, "pending", -1, SQLITE_STATIC);
        sqlite3_bind_text(op, 5, opPayload.constData(), int(opPayload.size()), SQLITE_STATIC);
        run(op);
        run(commit);
    }
    state.SetItemsProcessed(state.iterations());
    for (sqlite3_stmt *statement : {begin, commit, local, seq, op})
        sqlite3_finalize(statement);
    sqlite3_close(db);
}

void BM_FullPullMerge(benchmark::State &state)
{
    auto transport = std::make_shared<PreparedTransport>();
    for (qint64 i = 0; i < pulledMarkups; ++i) {
        JsonObject markup = drawnMarkup(uuidFor(i), int(i));
        markup.insert(QStringLiteral("write_version"), 3);
        markup.insert(QStringLiteral("author_id"), 12);
        transport->markups.append(markup);
    }
    SystemClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto store = std::make_shared<SQLiteMarkupOutboxStore>(
            folder.filePath(QStringLiteral("markups.sqlite")));
        MarkupOutbox outbox(store, transport, MarkupOutbox::clientIdentifier,
                            QStringLiteral("bench-device"), clock);
        state.ResumeTiming();

        if (!finished(outbox.pull(sheet)))
            state.SkipWithError("the pull was not merged");
        state.PauseTiming();
        if (store->markups(sheet).size() != pulledMarkups)
            state.SkipWithError("not every markup was stored");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * pulledMarkups);
}

BENCHMARK(BM_RecordSingleEdits)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareSqliteCommits)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullPullMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
