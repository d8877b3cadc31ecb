#pragma once

#include <QPlainTextEdit>

class QWidget;

// The plain-text editor the canvas lays over a text or callout being typed. Return
// and Shift-Return insert line breaks; Escape asks to cancel; losing the keyboard to
// another widget of the window ends the edit (switching windows does not).
class CanvasTextEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CanvasTextEditor(QWidget *parent);

    // The coloured line along the bottom edge.
    void setUnderlineColor(const QColor &color);
    // Whether lines are centred (callouts) or start at the left (texts).
    void setCentred(bool centred);

Q_SIGNALS:
    void cancelRequested();
    void editingEnded();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_underline;
};
