#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AnnotationCanvasView;
class AnnotationDocument;
class AnnotationToolbar;
class DragOutHandle;
class OVButton;
class QLabel;
class QShortcut;

// The editor screen: a header with Save, Export and Close, the toolbar, the canvas and
// an action bar with Delete, the drag-out handle, Copy and Clear. It edits one document
// in place and hands results to its owner through the callbacks; it writes files only
// through its Export and save-as dialogs. A failed export, save-as or copy ends in an
// alert titled with the action.
class AnnotationEditorView : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The flattened image and the live document, when the user saves.
        std::function<void(const QImage &, const std::shared_ptr<AnnotationDocument> &)> onSave;
        // The flattened image, when the user saves and there is no onSave.
        std::function<void(const QImage &)> onExport;
        // Leaves the editor (back and Close); without it neither button is shown.
        std::function<void()> onDismiss;
        // Deletes the screenshot after confirmation; without it Delete is disabled.
        std::function<void()> onDelete;
    };

    AnnotationEditorView(std::shared_ptr<AnnotationDocument> document, QString sourceDescription,
                         Callbacks callbacks, QWidget *parent = nullptr);
    ~AnnotationEditorView() override;

    const std::shared_ptr<AnnotationDocument> &document() const { return m_document; }
    QString sourceDescription() const { return m_sourceDescription; }

    // Save (Ctrl+S): commits a text being typed and hands the flattened image over.
    void handleSave();
    // The main menu's File › Save and Save As… reach these along the focus chain.
    Q_INVOKABLE void saveDocument() { handleSave(); }
    Q_INVOKABLE void saveDocumentAs() { saveAsOrvCap(); }
    // Copy (Ctrl+C): the flattened image onto the clipboard.
    void copyToClipboard();
    // Export (Ctrl+Shift+E): a save dialog whose chosen name decides the format.
    void exportToDisk();
    // What the dialogs do with a chosen path.
    void exportTo(const QString &path);
    void saveAsOrvCap();
    void saveAsOrvCapTo(const QString &path);
    // Asks "Delete this screenshot?"; Delete there runs onDelete.
    void requestDelete();

    AnnotationCanvasView *canvas() const { return m_canvas; }
    AnnotationToolbar *toolbar() const { return m_toolbar; }
    DragOutHandle *dragOutHandle() const { return m_dragOut; }
    QWidget *savedBanner() const { return m_banner; }
    // The alert of the last failed action or the delete confirmation, while open.
    QMessageBox *alert() const { return m_alert; }
    QWidget *button(const QString &name) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The main menu's Edit › Copy, when nothing inside took it.
    bool event(QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildActionBar();
    void showFailure(const QString &title, const QString &message);
    void showBanner();
    void placeBanner();
    void refreshClear();
    void refreshMenuKeys();

    std::shared_ptr<AnnotationDocument> m_document;
    QString m_sourceDescription;
    Callbacks m_callbacks;
    // Ctrl+S and Ctrl+C: the editor's own only where its window has no menu bar that
    // binds them (two live shortcuts on one key cancel each other).
    QList<QShortcut *> m_menuKeys;
    AnnotationToolbar *m_toolbar = nullptr;
    AnnotationCanvasView *m_canvas = nullptr;
    DragOutHandle *m_dragOut = nullptr;
    OVButton *m_clear = nullptr;
    QWidget *m_banner = nullptr;
    QPointer<QMessageBox> m_alert;
};
