#include "support/ScriptedMarkupTransport.h"

#include <chrono>

#include <qcoro/qcorotimer.h>

void ScriptedMarkupTransport::answer(MarkupHttpResult result)
{
    m_script.push_back([result](const Request &) { return result; });
}

void ScriptedMarkupTransport::answerWith(Answer handler)
{
    m_script.push_back(std::move(handler));
}

QCoro::Task<MarkupHttpResult> ScriptedMarkupTransport::respond(Request request)
{
    requests.append(request);
    if (m_held) {
        ++m_waiting;
        while (m_held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        --m_waiting;
    }
    Answer next = fallback;
    if (!m_script.empty()) {
        next = std::move(m_script.front());
        m_script.pop_front();
    }
    co_return next(request);
}

QCoro::Task<MarkupHttpResult> ScriptedMarkupTransport::push(qint64 sheet, JsonValue body)
{
    Request request{Request::Kind::Push, sheet, std::move(body), 0, std::nullopt};
    co_return co_await respond(request);
}

QCoro::Task<MarkupHttpResult> ScriptedMarkupTransport::pullPage(qint64 sheet, qint64 offset)
{
    Request request{Request::Kind::PullPage, sheet, JsonValue(), offset, std::nullopt};
    co_return co_await respond(request);
}

QCoro::Task<MarkupHttpResult> ScriptedMarkupTransport::pull(qint64 sheet,
                                                            std::optional<QString> since)
{
    Request request{Request::Kind::Pull, sheet, JsonValue(), 0, std::move(since)};
    co_return co_await respond(request);
}
