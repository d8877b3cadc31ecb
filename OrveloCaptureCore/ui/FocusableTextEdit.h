#pragma once

#include <QTextEdit>

// The multi-line text control of the kit, plain or rich. A click activates the
// application, raises the window and takes focus; the editing shortcuts, paste and
// match style included, work in any window. Its document loads no resources, and rich
// text pasted or dropped into it is read like a stored fragment (sizes, links and
// colours put into the editor's terms).
class FocusableTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit FocusableTextEdit(QWidget *parent = nullptr);

    // Space between the frame and the text: `horizontal` left and right, `vertical`
    // above and below.
    void setTextInsets(int horizontal, int vertical);
    // Replaces the document; the editor owns the new one.
    void adoptDocument(QTextDocument *document);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QVariant loadResource(int type, const QUrl &name) override;
};
