#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class RichTextArea;
class RichTextController;
class RichTextToolbar;

// A rich-text editor that sits in a form: a caption, the toolbar and a text area that
// grows with its text from 30 to 180 points and then scrolls. Every change is reported
// at once; Esc asks the owner to close the editor.
class InlineRichTextEditor : public QWidget
{
    Q_OBJECT
public:
    InlineRichTextEditor(const QString &title, const QString &initialHTML,
                         std::function<void(const QString &)> onChange,
                         std::function<void()> onClose, QWidget *parent = nullptr);

    RichTextController &controller() const { return *m_controller; }
    RichTextArea *textArea() const { return m_area; }
    RichTextToolbar *toolbar() const { return m_toolbar; }
    // The text area's height, as last reported.
    qreal areaHeight() const { return m_height; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshColors();

    RichTextController *m_controller;
    QLabel *m_caption;
    RichTextToolbar *m_toolbar;
    RichTextArea *m_area;
    qreal m_height = 30;
};
