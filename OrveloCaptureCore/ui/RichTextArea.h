#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class FocusableTextEdit;
class RichTextController;

struct RichTextAreaOptions
{
    // The fragment shown when the area is made; later fragments are not loaded.
    QString initialHTML;
    // Activate the application and take focus once the area is on screen.
    bool autoFocus = false;
    // Called with the new fragment after every change of the text.
    std::function<void(const QString &)> onChange;
    // Called with the height the text needs (within the bounds), first once the area is
    // on screen and then after every change.
    std::function<void(qreal)> onHeightChange;
    qreal minHeight = 30;
    qreal maxHeight = 180;
};

// The editing surface of the rich-text editors: a rich FocusableTextEdit loaded from a
// fragment and bound to the editor's controller. Ctrl+B and Ctrl+I toggle bold and
// italic, as the toolbar's help texts say.
class RichTextArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int insetWidth = 6;
    static constexpr int insetHeight = 8;

    RichTextArea(RichTextController &controller, RichTextAreaOptions options,
                 QWidget *parent = nullptr);

    FocusableTextEdit *textView() const { return m_textView; }

    // The height the text needs with its insets, within the bounds.
    qreal contentHeight() const;

private:
    void textChanged();
    void reportHeight();

    QPointer<RichTextController> m_controller;
    RichTextAreaOptions m_options;
    FocusableTextEdit *m_textView;
};
