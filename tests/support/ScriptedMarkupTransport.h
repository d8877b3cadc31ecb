#pragma once

#include "drawings/MarkupTransport.h"

#include <deque>
#include <functional>
#include <optional>

#include <QList>
#include <QString>

// A markup transport that answers from a script and keeps every request it was asked to
// send, for tests of the outbox without a server. Answers are used in the order they
// were queued; once the script runs out every call gets `fallback`.
class ScriptedMarkupTransport final : public MarkupTransport
{
public:
    struct Request
    {
        enum class Kind { Push, PullPage, Pull };
        Kind kind = Kind::Push;
        qint64 sheet = 0;
        // Push: the request body.
        JsonValue body;
        // PullPage: the offset asked for.
        qint64 offset = 0;
        // Pull: the cursor sent.
        std::optional<QString> since;
    };
    using Answer = std::function<MarkupHttpResult(const Request &)>;

    void answer(MarkupHttpResult result);
    // `handler` sees the request (and may act, e.g. on a store) when it is answered.
    void answerWith(Answer handler);
    Answer fallback = [](const Request &) {
        return MarkupHttpResult::failure(QStringLiteral("No scripted answer"));
    };

    // While held, requests are recorded at once but answered only after release(), so
    // a test can act while a push or pull is under way.
    void hold() { m_held = true; }
    void release() { m_held = false; }
    int waiting() const { return m_waiting; }

    QList<Request> requests;
    qsizetype scriptLeft() const { return qsizetype(m_script.size()); }

    QCoro::Task<MarkupHttpResult> push(qint64 sheet, JsonValue body) override;
    QCoro::Task<MarkupHttpResult> pullPage(qint64 sheet, qint64 offset) override;
    QCoro::Task<MarkupHttpResult> pull(qint64 sheet, std::optional<QString> since) override;

private:
    QCoro::Task<MarkupHttpResult> respond(Request request);

    std::deque<Answer> m_script;
    bool m_held = false;
    int m_waiting = 0;
};
