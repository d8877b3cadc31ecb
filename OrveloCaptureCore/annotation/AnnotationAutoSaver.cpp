#include "AnnotationAutoSaver.h"

#include "AnnotationDocument.h"
#include "foundation/Clock.h"
#include "foundation/SerialExecutor.h"

#include <algorithm>
#include <optional>
#include <stop_token>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutoSaver, "com.orvelo.capture.AnnotationAutoSaver")

namespace {

// Pause before the next attempt after `failures` failed saves in a row.
std::chrono::milliseconds retryPause(std::chrono::milliseconds delay, int failures)
{
    using namespace std::chrono_literals;
    constexpr std::chrono::milliseconds longest = 30s;
    std::chrono::milliseconds pause = std::max(delay, std::chrono::milliseconds(500));
    for (int i = 1; i < failures && pause < longest; ++i)
        pause *= 2;
    return std::min(pause, longest);
}

} // namespace

// Everything the saver's coroutines need, kept alive by them after the saver is gone.
struct AnnotationAutoSaver::State
{
    std::shared_ptr<AnnotationDocument> document;
    std::chrono::milliseconds delay;
    SaveFunction save;
    Clock *clock;

    int savedRevision = 0;  // known to be stored
    int queuedRevision = 0; // the newest revision handed to a save, stored or not
    int failures = 0;       // failed saves in a row
    bool stopped = false;
    bool detached = false; // the saver object is gone
    std::optional<std::stop_source> pending;
    SerialExecutor saves;

    bool listening() const { return !stopped && !detached; }

    void cancelPending()
    {
        if (pending) {
            pending->request_stop();
            pending.reset();
        }
    }
};

namespace {

using StatePtr = std::shared_ptr<AnnotationAutoSaver::State>;

// The document's revision callback; a named type so that stop() can tell whether the
// document's callback is still this saver's.
struct RevisionListener
{
    std::weak_ptr<AnnotationAutoSaver::State> state;
    void operator()() const;
};

QCoro::Task<bool> saveOnce(StatePtr state, std::shared_ptr<AnnotationDocument> snapshot,
                           int revision);
void scheduleAfter(const StatePtr &state, std::chrono::milliseconds wait);

// Hands a snapshot of the document as it is now to the queue of saves, unless that
// revision is already stored or on its way.
void startSave(const StatePtr &state)
{
    const int revision = state->document->revision();
    if (revision == state->savedRevision || revision == state->queuedRevision)
        return;
    state->queuedRevision = revision;
    std::shared_ptr<AnnotationDocument> snapshot = state->document->snapshot();
    // Runs on its own; the queue keeps the saves in order.
    auto started = state->saves.run(
        [state, snapshot, revision] { return saveOnce(state, snapshot, revision); });
    Q_UNUSED(started);
}

QCoro::Task<bool> saveOnce(StatePtr state, std::shared_ptr<AnnotationDocument> snapshot,
                           int revision)
{
    const AnnotationAutoSaver::SaveFunction save = state->save;
    bool saved = false;
    try {
        co_await save(std::move(snapshot));
        saved = true;
    } catch (const std::exception &error) {
        qCWarning(lcAutoSaver) << "Autosave failed:" << error.what();
    } catch (...) {
        qCWarning(lcAutoSaver) << "Autosave failed";
    }
    if (saved) {
        state->savedRevision = std::max(state->savedRevision, revision);
        state->failures = 0;
        co_return true;
    }
    // Let the next timer or flush save this revision again.
    if (state->queuedRevision == revision)
        state->queuedRevision = state->savedRevision;
    ++state->failures;
    if (state->listening() && !state->pending)
        scheduleAfter(state, retryPause(state->delay, state->failures));
    co_return false;
}

QCoro::Task<> waitThenSave(StatePtr state, std::chrono::milliseconds wait, std::stop_token stop)
{
    const bool elapsed = co_await state->clock->sleep(wait, stop);
    // A fake clock may still wake a sleeper whose stop was requested a moment ago.
    if (!elapsed || stop.stop_requested() || !state->listening())
        co_return;
    state->pending.reset();
    startSave(state);
}

void scheduleAfter(const StatePtr &state, std::chrono::milliseconds wait)
{
    state->cancelPending();
    state->pending.emplace();
    auto sleeping = waitThenSave(state, wait, state->pending->get_token());
    Q_UNUSED(sleeping);
}

void RevisionListener::operator()() const
{
    const StatePtr locked = state.lock();
    if (locked && locked->listening())
        scheduleAfter(locked, locked->delay);
}

} // namespace

AnnotationAutoSaver::AnnotationAutoSaver(std::shared_ptr<AnnotationDocument> document,
                                         std::chrono::milliseconds delay, SaveFunction save,
                                         Clock &clock)
    : m_state(std::make_shared<State>())
{
    m_state->document = std::move(document);
    m_state->delay = delay;
    m_state->save = std::move(save);
    m_state->clock = &clock;
    m_state->savedRevision = m_state->document->revision();
    m_state->queuedRevision = m_state->savedRevision;
    m_state->document->setOnRevisionChange(RevisionListener{m_state});
}

AnnotationAutoSaver::~AnnotationAutoSaver()
{
    m_state->detached = true;
    m_state->cancelPending();
}

QCoro::Task<bool> AnnotationAutoSaver::flush()
{
    // Only the shared state is used from here on: the saver may go away while this waits.
    const StatePtr state = m_state;
    if (state->stopped)
        co_return true;
    state->cancelPending();
    if (const auto commit = state->document->commitPendingEdit())
        commit();
    if (state->stopped)
        co_return true;
    const int revision = state->document->revision();
    if (revision == state->savedRevision)
        co_return true;
    startSave(state);
    // Queued behind every save started so far, so it completes after them.
    co_await state->saves.run([]() -> QCoro::Task<> { co_return; });
    co_return state->savedRevision >= revision;
}

void AnnotationAutoSaver::markSaved()
{
    m_state->cancelPending();
    const int revision = m_state->document->revision();
    m_state->savedRevision = revision;
    m_state->queuedRevision = revision;
    m_state->failures = 0;
}

void AnnotationAutoSaver::stop()
{
    m_state->stopped = true;
    m_state->cancelPending();
    // Leave the callback alone when a newer saver of the document has taken it over.
    const auto *listener = m_state->document->onRevisionChange().target<RevisionListener>();
    if (listener && listener->state.lock() == m_state)
        m_state->document->setOnRevisionChange({});
    m_state->savedRevision = m_state->document->revision();
    m_state->queuedRevision = std::max(m_state->queuedRevision, m_state->savedRevision);
}

const std::shared_ptr<AnnotationDocument> &AnnotationAutoSaver::document() const
{
    return m_state->document;
}

int AnnotationAutoSaver::savedRevision() const
{
    return m_state->savedRevision;
}

bool AnnotationAutoSaver::isStopped() const
{
    return m_state->stopped;
}
