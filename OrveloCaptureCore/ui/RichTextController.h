#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextEdit>

class QTextDocument;
class QWidget;

// Formats the text of the rich-text view it is bound to and reads it back as a stored
// HTML fragment. Each editor owns one; its text area binds it. Every operation does
// nothing (and currentHTML() gives "") while no view is bound or the view is gone.
//
// Selection operations change the text and are reported through the view's
// textChanged, once per operation; with only a caret, bold, italic and underline change
// the typing format instead, which is not a change of the text.
class RichTextController : public QObject
{
    Q_OBJECT
public:
    enum class Trait { Bold, Italic };

    // Asks for a link address; nothing when the user cancels.
    using LinkPrompt = std::function<std::optional<QString>(QWidget *parent)>;

    explicit RichTextController(QObject *parent = nullptr);

    void bind(QTextEdit *textView);
    QTextEdit *textView() const { return m_textView; }

    // Each run of the selection flips on its own: a half-bold selection swaps.
    void toggleTrait(Trait trait);
    // The selection as a whole: underlined only when all of it already is.
    void toggleUnderline();
    // On the paragraphs of the selection: a paragraph in any list leaves it, one in none
    // joins one new list (numbered when `ordered`).
    void toggleList(bool ordered);
    // On the paragraphs of the selection: heading runs become body text, others headings.
    void toggleHeading();
    // Indents or un-indents the selection's paragraphs, and toggles italic as the
    // italic button does.
    void toggleQuote();
    // Asks for an address and links the selection to it when it is an http, https or
    // mailto address. Does nothing without a selection.
    void addLink();
    // Resets the selection, or the whole text without one, to plain body text.
    void clearFormatting();

    // The text as a stored fragment: HTML when it holds formatting, else the plain
    // text (trimmed), as long as that reads back unchanged.
    QString currentHTML() const;

    // A stored fragment or plain text as a document for an editor or a preview. Never
    // fails; the document loads no resources.
    static std::unique_ptr<QTextDocument> htmlToAttributed(const QString &fragment);

    void setLinkPrompt(LinkPrompt prompt) { m_linkPrompt = std::move(prompt); }

private:
    QTextDocument *boundDocument() const;

    QPointer<QTextEdit> m_textView;
    LinkPrompt m_linkPrompt;
};
