#pragma once

#include "ui/TokenFill.h"

class DrawingEditorFooter;
class DrawingEditorModel;
class OfflineCopyBanner;
class QLabel;
class QWidget;
class TokenLabel;

// The whole content of a sheet window: the offline banner, the markup editor page with
// its opening and failure panels laid over it, and the footer. It keeps no state of its
// own: it shows the model's published values and hands the user's choices to the model.
class DrawingEditorView : public TokenFill
{
    Q_OBJECT
public:
    // `model` must outlive the view.
    explicit DrawingEditorView(DrawingEditorModel &model, QWidget *parent = nullptr);

    DrawingEditorModel &model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    DrawingEditorModel &m_model;
    OfflineCopyBanner *m_banner = nullptr;
    QWidget *m_overlay = nullptr;
    QWidget *m_opening = nullptr;
    QWidget *m_failure = nullptr;
    TokenLabel *m_failureMessage = nullptr;
    DrawingEditorFooter *m_footer = nullptr;
};
