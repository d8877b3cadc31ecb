#pragma once

// moc cannot parse the standard <concepts> header that the value types include, and it
// needs none of them: the class declares no signals or slots over these types.
#ifndef Q_MOC_RUN
#include "drawings/EditorMarkupOp.h"
#include "drawings/LocalMarkup.h"
#include "drawings/MarkupDecision.h"
#include "drawings/MarkupOp.h"
#include "drawings/MarkupOutboxStore.h"
#include "drawings/MarkupTransport.h"
#endif

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class Clock;

// What one push (or a whole pushAll) did. Reports add up: counts are summed, flags OR-ed.
struct MarkupPushReport
{
    // Ops handed to the transport, over all requests.
    qint64 sent = 0;
    // Ops the server confirmed; they left the queue.
    qint64 applied = 0;
    qint64 conflicts = 0;
    qint64 superseded = 0;
    qint64 rejected = 0;
    // Some op was put back with a back-off: no connection or a passing server failure.
    bool deferred = false;
    // The server refused the API key; pushing stopped there.
    bool unauthorized = false;

    MarkupPushReport &operator+=(const MarkupPushReport &other);
    friend bool operator==(const MarkupPushReport &, const MarkupPushReport &) = default;
};

// One server's queue of markup edits and its reconciliation with the server: recording
// the editor's changes as ops and local rows, pushing due ops in batches with back-off,
// pulling the server's markups without overwriting queued work, and applying the user's
// decisions on ops the server held.
//
// GUI thread. record, ops, needsDecision, decide and retargetAll never suspend. Push and
// pull suspend while the transport works; other calls may run meanwhile, so after every
// answer they read the queue again and apply the answer only to ops that are still the
// ones they sent. Store errors pass through unchanged; a push that fails after marking a
// batch inflight first puts the batch back to pending with its attempts as they were.
class MarkupOutbox : public QObject
{
    Q_OBJECT
public:
    // The outbox's id in push bodies; the server may key on it, so it never changes.
    static inline const QString clientIdentifier = QStringLiteral("orvelo-capture-macos");
    static constexpr qint64 batchLimit = 500;
    static constexpr int requestsPerPush = 1000;

    // `random` gives a uniform number in [0, 1] for the back-off jitter; when empty, the
    // system's random source is used. `clock` must outlive the outbox.
    MarkupOutbox(std::shared_ptr<MarkupOutboxStore> store,
                 std::shared_ptr<MarkupTransport> transport, QString clientId, QString deviceId,
                 const Clock &clock, std::function<double()> random = {},
                 QObject *parent = nullptr);
    ~MarkupOutbox() override;

    // The account now signed in to the server (empty while unknown). New ops are
    // recorded under it; ops of another account are held for a decision, never pushed.
    void setCurrentUser(std::function<QString()> user) { m_user = std::move(user); }
    QString currentUser() const { return m_user ? m_user() : QString(); }
    // Recorded under an account other than the one signed in now.
    bool isAnotherUsers(const MarkupOp &op) const;
    // The server status that marks, in needsDecision(), an op held for that reason.
    static inline const QString anotherUserStatus = QStringLiteral("another_user");

    MarkupOutboxStore &store() const { return *m_store; }
    const QString &clientId() const { return m_clientId; }
    const QString &deviceId() const { return m_deviceId; }

    // Queued ops in seq order, of one sheet revision when given.
    QList<MarkupOp> ops(std::optional<qint64> sheet = std::nullopt);
    // Ops held for the user (conflict, superseded, rejected), in seq order, with the
    // pending ops of another account among them (their server status
    // anotherUserStatus; keepMine sends them as the current account's, dismiss drops
    // them).
    QList<MarkupOp> needsDecision();

    // Records the editor's changes of one sheet revision in order. Each entry's local
    // rows and ops are written together; the first failing entry throws, and the
    // entries before it stay recorded.
    void record(qint64 sheet, const QList<EditorMarkupOp> &entries);

    // Pushes every sheet revision with queued ops, stopping at a refused API key.
    QCoro::Task<MarkupPushReport> pushAll();
    // Pushes one sheet revision until nothing of it is due.
    QCoro::Task<MarkupPushReport> push(qint64 sheet);
    // Whether pushes of the sheet go one op per request (after a refused batch).
    bool isSingleMode(qint64 sheet) const { return m_singleMode.contains(sheet); }

    // Merges the server's markups of the sheet revision: everything mirrors the server
    // except markups with queued ops, which keep the user's object. False when the
    // answer was unusable; nothing changed then.
    QCoro::Task<bool> pull(qint64 sheet);
    // Pushes, then (unless the key was refused) pulls the sheets that had or have queued
    // ops and those in `alsoPull`, in ascending order. Returns the push's report.
    QCoro::Task<MarkupPushReport> sync(const QList<qint64> &alsoPull);

    // Applies the user's answer to the queued op `seq`. Returns the uuid of the markup
    // that now carries the user's work, or none (also for a seq no longer queued).
    std::optional<QString> decide(qint64 seq, MarkupDecision decision);
    // Retargets every superseded op whose replacing revision is known; returns how many.
    int retargetAll();

private:
    double now() const;
    MarkupOp newOp(qint64 sheet, const QString &uuid, MarkupOpKind kind,
                   std::optional<JsonObject> object, std::optional<qint64> baseVersion,
                   std::optional<QString> carriedFromUuid = std::nullopt,
                   std::optional<qint64> retargetFrom = std::nullopt);

    void recordEntry(qint64 sheet, const EditorMarkupOp &entry);
    std::optional<MarkupOp> unsentTail(qint64 sheet, const QString &uuid);
    void recordUpdate(qint64 sheet, const QString &uuid, const JsonObject &object);
    void recordDelete(qint64 sheet, const QString &uuid);

    struct Batch;
    bool applyResponse(qint64 sheet, Batch &batch, const MarkupHttpResult &answer,
                       MarkupPushReport &report);
    void applyResult(Batch &batch, qsizetype index, const JsonObject &result,
                     MarkupPushReport &report);
    void settle(Batch &batch, const MarkupOp &op, std::optional<qint64> writeVersion,
                const std::optional<JsonObject> &markup);
    // The server answered that the op's markup is gone.
    void forgetServerCopy(const MarkupOp &op);
    void backOff(QList<MarkupOp> ops, const QString &message);
    void mergePull(qint64 sheet, const JsonObject &answer);

    std::optional<QString> decideNow(qint64 seq, MarkupDecision decision);

    std::shared_ptr<MarkupOutboxStore> m_store;
    std::shared_ptr<MarkupTransport> m_transport;
    QString m_clientId;
    QString m_deviceId;
    const Clock &m_clock;
    std::function<double()> m_random;
    std::function<QString()> m_user;
    QSet<qint64> m_singleMode;
    // Shared with running pushes and pulls, which find it false once the outbox is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
