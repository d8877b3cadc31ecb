#include "AnnotationUndoManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUndo, "com.orvelo.capture.AnnotationUndo")

AnnotationUndoManager::AnnotationUndoManager(int levels, QObject *parent)
    : QObject(parent), m_levels(levels)
{
}

AnnotationUndoManager::~AnnotationUndoManager() = default;

void AnnotationUndoManager::registerUndo(Action action)
{
    if (m_collecting) {
        m_collecting->actions.push_back(std::move(action));
        return;
    }
    if (m_groupingLevel == 0)
        openGroup(true);
    m_open.actions.push_back(std::move(action));
    m_redoStack.clear();
}

void AnnotationUndoManager::setActionName(const QString &name)
{
    if (m_collecting)
        m_collecting->name = name;
    else if (m_groupingLevel > 0)
        m_open.name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
}

void AnnotationUndoManager::beginUndoGrouping()
{
    openGroup(false);
}

void AnnotationUndoManager::endUndoGrouping()
{
    // The automatic group of the event is closed by the event loop, never by a caller.
    if (m_groupingLevel == 0 || (m_groupingLevel == 1 && m_automaticGroup)) {
        qCWarning(lcUndo) << "endUndoGrouping() without a matching beginUndoGrouping()";
        return;
    }
    closeGroup();
    if (m_groupingLevel == 1 && m_automaticGroup && !m_closeScheduled) {
        m_closeScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { closeAutomaticGroup(); }, Qt::QueuedConnection);
    }
}

void AnnotationUndoManager::openGroup(bool automatic)
{
    if (m_groupingLevel == 0) {
        m_open = Step{};
        m_automaticGroup = automatic;
        if (automatic && !m_closeScheduled) {
            m_closeScheduled = true;
            QMetaObject::invokeMethod(
                this, [this] { closeAutomaticGroup(); }, Qt::QueuedConnection);
        }
    }
    ++m_groupingLevel;
    Q_EMIT didOpenUndoGroup();
}

void AnnotationUndoManager::closeGroup()
{
    --m_groupingLevel;
    if (m_groupingLevel == 0) {
        Step finished = std::move(m_open);
        m_open = Step{};
        m_automaticGroup = false;
        // An empty group leaves no step behind.
        if (!finished.actions.empty())
            pushUndoStep(std::move(finished));
    }
    Q_EMIT didCloseUndoGroup();
}

void AnnotationUndoManager::closeAutomaticGroup()
{
    m_closeScheduled = false;
    // An explicit group still open inside it keeps it open until that group ends.
    if (m_automaticGroup && m_groupingLevel == 1)
        closeGroup();
}

void AnnotationUndoManager::pushUndoStep(Step step)
{
    m_undoStack.push_back(std::move(step));
    while (m_levels > 0 && int(m_undoStack.size()) > m_levels)
        m_undoStack.pop_front();
}

void AnnotationUndoManager::runStep(std::deque<Step> &from, std::deque<Step> &collectInto,
                                    bool undoing)
{
    Step step = std::move(from.back());
    from.pop_back();

    Step collected;
    collected.name = step.name;
    bool &running = undoing ? m_undoing : m_redoing;
    struct Reset
    {
        AnnotationUndoManager *manager;
        bool &running;
        ~Reset()
        {
            running = false;
            manager->m_collecting = nullptr;
        }
    };
    {
        running = true;
        m_collecting = &collected;
        Reset reset{this, running};
        for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
            (*it)();
    }
    if (collected.actions.empty())
        return;
    if (undoing)
        collectInto.push_back(std::move(collected));
    else
        pushUndoStep(std::move(collected));
}

bool AnnotationUndoManager::canUndo() const
{
    return !m_undoStack.empty() || !m_open.actions.empty();
}

bool AnnotationUndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

QString AnnotationUndoManager::undoActionName() const
{
    if (!m_open.actions.empty())
        return m_open.name;
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString AnnotationUndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

int AnnotationUndoManager::undoStepCount() const
{
    return int(m_undoStack.size()) + (m_open.actions.empty() ? 0 : 1);
}

void AnnotationUndoManager::undo()
{
    if (m_undoing || m_redoing)
        return;
    if (m_groupingLevel > 0) {
        if (m_groupingLevel > 1 || !m_automaticGroup) {
            qCWarning(lcUndo) << "undo() inside an open undo group is ignored";
            return;
        }
        closeGroup();
    }
    if (m_undoStack.empty())
        return;
    runStep(m_undoStack, m_redoStack, true);
    Q_EMIT didUndoChange();
}

void AnnotationUndoManager::redo()
{
    if (m_undoing || m_redoing)
        return;
    if (m_groupingLevel > 0) {
        if (m_groupingLevel > 1 || !m_automaticGroup) {
            qCWarning(lcUndo) << "redo() inside an open undo group is ignored";
            return;
        }
        closeGroup();
    }
    if (m_redoStack.empty())
        return;
    runStep(m_redoStack, m_undoStack, false);
    Q_EMIT didRedoChange();
}

void AnnotationUndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open.actions.clear();
}
