#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

class AnnotationCanvasView;
class AnnotationDocument;
class AnnotationToolbar;
class ComposerSession;
class QLabel;
class QStackedWidget;

// The composer's centre column: the selected step's screenshot on the annotation canvas,
// with the toolbar above it, the steps of that screenshot as numbered markers to press
// and drag, and a summary line below; or a centred message while no screenshot can be
// shown. What it shows is worked out from the session on every change; the editor's
// widgets are made once and then follow the shown document, so a marker drag never
// rebuilds the canvas under the pointer.
class ComposerCanvasColumn : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noStepsText =
        QStringLiteral("No steps yet \u2014 add a screenshot and a step.");
    static inline const QString selectStepText =
        QStringLiteral("Select a step to view its screenshot");
    static inline const QString noScreenshotText = QStringLiteral(
        "No screenshot for this step yet \u2014 add one from the screenshot's \u270E menu.");

    enum class Mode {
        message,     // nothing selected (or the selection names no step)
        loadingShot, // the selected step's screenshot has no open document
        editor,
    };

    explicit ComposerCanvasColumn(ComposerSession &session, QWidget *parent = nullptr);
    ~ComposerCanvasColumn() override;

    // "3 steps on this screenshot. …"
    static QString footerText(int stepCount);

    Mode mode() const { return m_mode; }
    // The screenshot the editor shows, while it shows.
    std::optional<QString> shownShotId() const;

    // Parts, for tests; the editor's are null until a screenshot is first shown.
    QLabel *placeholderLabel() const { return m_message; }
    AnnotationToolbar *toolbar() const { return m_toolbar; }
    AnnotationCanvasView *canvas() const { return m_canvas; }
    QLabel *footerLabel() const { return m_footer; }

private:
    QWidget *makePlaceholder();
    void makeEditor(const std::shared_ptr<AnnotationDocument> &document);
    // `mayOpen`: ask the session to open the shown screenshot's document if it has not
    // been asked for this selection yet.
    void refresh(bool mayOpen);
    void showMessage(const QString &text);
    void showEditor(const QString &shotId, const std::shared_ptr<AnnotationDocument> &document);

    ComposerSession &m_session;
    Mode m_mode = Mode::message;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_editor = nullptr;
    AnnotationToolbar *m_toolbar = nullptr;
    AnnotationCanvasView *m_canvas = nullptr;
    QLabel *m_footer = nullptr;
    QString m_shownShotId;
    // The selection and screenshot whose document was last asked for while the
    // placeholder showed; cleared when it goes, so showing it again asks again.
    struct ShownShot
    {
        std::optional<int> selection;
        QString shotId;
        friend bool operator==(const ShownShot &, const ShownShot &) = default;
    };
    std::optional<ShownShot> m_openAskedFor;
};
