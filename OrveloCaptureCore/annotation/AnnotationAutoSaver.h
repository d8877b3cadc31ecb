#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class AnnotationDocument;
class Clock;

// Saves a document `delay` after the user stops changing it, and at once on flush().
// It watches the document's revision through its revision callback and hands a
// snapshot to the owner's `save` coroutine, which decides where it goes and throws
// when it could not store it.
//
// A revision counts as saved only once `save` has finished without throwing; a failed
// save is tried again after a growing pause, and flush() writes whatever is unsaved.
// Saves run one after another in the order they were started, so an older snapshot
// never lands after a newer one.
//
// GUI thread only. The saver keeps its document alive; the document reaches the saver
// only weakly, so dropping the saver leaves a callback that does nothing. A save
// already started finishes even when the saver is stopped or destroyed meanwhile.
class AnnotationAutoSaver
{
public:
    using SaveFunction = std::function<QCoro::Task<>(std::shared_ptr<AnnotationDocument> snapshot)>;

    // Takes over the document's revision callback (an earlier saver of the same
    // document stops hearing of changes) and counts the current revision as saved.
    AnnotationAutoSaver(std::shared_ptr<AnnotationDocument> document,
                        std::chrono::milliseconds delay, SaveFunction save, Clock &clock);
    ~AnnotationAutoSaver();
    AnnotationAutoSaver(const AnnotationAutoSaver &) = delete;
    AnnotationAutoSaver &operator=(const AnnotationAutoSaver &) = delete;

    // Cancels the scheduled save, commits an in-place edit in progress and, when the
    // document changed since the last successful save, saves a snapshot taken now.
    // Completes with true once everything up to now is stored, false when that save
    // failed. Does nothing (and completes with true) once stopped.
    QCoro::Task<bool> flush();

    // Records the current revision as saved, after the owner saved the document by
    // other means, and cancels the scheduled save.
    void markSaved();

    // Ends autosaving for good: cancels the scheduled save and stops listening to the
    // document. A save already running still finishes.
    void stop();

    const std::shared_ptr<AnnotationDocument> &document() const;
    int savedRevision() const;
    bool isStopped() const;

    struct State; // shared with the saver's running coroutines; defined in the .cpp

private:
    std::shared_ptr<State> m_state;
};
