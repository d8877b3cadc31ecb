#pragma once

#include "drawings/JsonValue.h"
#include "drawings/MarkupOp.h"

#include <QList>
#include <QSet>
#include <QString>

// The pure rules of the markup outbox: which keys of a markup belong to the server,
// when two markups count as the same, how an op travels, which ops go into the next
// push batch and how long a failed op waits. No I/O, no state, no failure.
namespace MarkupOutboxRules {

// Keys the server keeps on a markup for itself: never recorded, sent or compared.
const QSet<QString> &metaKeys();

// The object without top-level server keys, with "id" set to `uuid`.
JsonObject clean(const JsonObject &object, const QString &uuid);

// Whether the server's copy counts as equal to the local one (`local` first: the
// tolerance of numbers is relative to it). Objects compare without server keys, "id"
// and "pending_comment", at every depth.
bool same(const JsonValue &local, const JsonValue &server);

// The op as one element of a push request's "ops".
JsonValue wire(const MarkupOp &op);

// The next push batch of `sheet`, in seq order, at most `max` ops: pending ops that
// are due, where an op that cannot go holds back the later ops of its markup.
QList<MarkupOp> selectBatch(const QList<MarkupOp> &ops, qint64 sheet, double now, qint64 max);

// Seconds a failed op waits before its next attempt: 2 s doubling per attempt up to
// 900 s, times a jitter of 0.8 to 1.2 from `random` (0...1).
double backOffDelay(qint64 attempts, double random);

} // namespace MarkupOutboxRules
