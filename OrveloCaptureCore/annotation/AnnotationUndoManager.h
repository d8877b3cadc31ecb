#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QObject>
#include <QString>

// An undo history of named steps, each a group of registered actions.
//
// Registrations made during one pass of the event loop form one step: the first
// registration outside an open group opens a group, which closes when control
// returns to the event loop. beginUndoGrouping()/endUndoGrouping() make an explicit
// step; nested groups belong to the outermost one. Undoing a step runs its actions
// last first; what they register meanwhile becomes the redo step, and what a redo
// registers becomes an undo step again, so undo and redo alternate without limit.
// At most `levels` undo steps are kept; the oldest are dropped.
//
// Lives on one thread; the automatic group closes through that thread's event loop.
class AnnotationUndoManager : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit AnnotationUndoManager(int levels, QObject *parent = nullptr);
    ~AnnotationUndoManager() override;

    // Adds `action` to the open step, opening one for this event when none is open.
    // Outside undo and redo, it also clears the redo history.
    void registerUndo(Action action);
    // Names the step being built (the redo step while undoing).
    void setActionName(const QString &name);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }

    // Undo and redo close the open automatic group first. They do nothing while an
    // explicit group is open or another undo or redo runs.
    void undo();
    void redo();

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    QString undoActionName() const;
    QString redoActionName() const;
    int levelsOfUndo() const { return m_levels; }
    int undoStepCount() const;
    int redoStepCount() const { return int(m_redoStack.size()); }

    void removeAllActions();

Q_SIGNALS:
    void didOpenUndoGroup();
    void didCloseUndoGroup();
    void didUndoChange();
    void didRedoChange();

private:
    struct Step
    {
        QString name;
        std::vector<Action> actions;
    };

    void openGroup(bool automatic);
    void closeGroup();
    void closeAutomaticGroup();
    void pushUndoStep(Step step);
    void runStep(std::deque<Step> &from, std::deque<Step> &collectInto, bool undoing);

    int m_levels;
    std::deque<Step> m_undoStack; // back is the most recent
    std::deque<Step> m_redoStack;
    Step m_open; // the group being filled outside undo and redo
    int m_groupingLevel = 0;
    bool m_automaticGroup = false;
    bool m_closeScheduled = false;
    bool m_undoing = false;
    bool m_redoing = false;
    Step *m_collecting = nullptr; // the step receiving registrations during undo or redo
};
