#pragma once

#include "AnnotationAutoSaver.h"
#include "AnnotationEditorView.h"

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

class Clock;

// Owns the one annotation editor window: opening a capture replaces what is open,
// the document is autosaved 0.8 s after the last change through the owner's callback,
// and every way of closing first hands pending edits to that callback, except a
// confirmed delete, which stops autosaving before it deletes.
class AnnotationEditorWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds autosaveDelay{800};

    explicit AnnotationEditorWindowController(Clock &clock, QObject *parent = nullptr);
    ~AnnotationEditorWindowController() override;

    using SaveCallback =
        std::function<void(const QImage &, const std::shared_ptr<AnnotationDocument> &)>;

    // Opens the editor on `document`, titled "Annotate — <name>". `onSave` receives the
    // flattened image and the live document on Save; `onAutoSave` receives snapshots;
    // without `onDelete` the Delete button is disabled.
    void open(std::shared_ptr<AnnotationDocument> document, const QString &name,
              SaveCallback onSave, AnnotationAutoSaver::SaveFunction onAutoSave,
              std::function<void()> onDelete = {});

    // Hands pending edits (a text being typed included) to onAutoSave now; completes
    // once they are stored. The window stays open.
    QCoro::Task<bool> flush();
    // Ends the editor: pending edits go to onAutoSave, the window is hidden.
    void close();

    QWidget *window() const { return m_window; }
    AnnotationEditorView *view() const { return m_view; }
    AnnotationAutoSaver *autoSaver() const { return m_autoSaver.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock &m_clock;
    std::unique_ptr<AnnotationAutoSaver> m_autoSaver;
    QPointer<QWidget> m_window;
    QPointer<AnnotationEditorView> m_view;
};
