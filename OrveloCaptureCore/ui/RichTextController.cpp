#include "ui/RichTextController.h"

#include "ui/LinkPromptDialog.h"
#include "ui/RichTextFormat.h"
#include "ui/RichTextHtml.h"

#include <vector>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QUrl>

namespace {

struct Run
{
    int from;
    int to;
    QTextCharFormat format;
};

// The format runs of [from, to), split at format changes and paragraph ends.
std::vector<Run> runsIn(QTextDocument &document, int from, int to)
{
    std::vector<Run> runs;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start < end)
                runs.push_back({start, end, fragment.charFormat()});
        }
    }
    return runs;
}

void mergeOver(QTextCursor &cursor, int from, int to, const QTextCharFormat &format)
{
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

QTextCharFormat toggled(const QTextCharFormat &format, RichTextController::Trait trait)
{
    QTextCharFormat change;
    if (trait == RichTextController::Trait::Bold)
        change.setFontWeight(RichTextFormat::isBold(format) ? QFont::Normal : QFont::Bold);
    else
        change.setFontItalic(!RichTextFormat::isItalic(format));
    return change;
}

// The whole paragraphs a selection touches. A selection that ends right after a
// paragraph break does not touch the paragraph after it.
struct Paragraphs
{
    std::vector<QTextBlock> blocks;
    // Their characters, without the break after the last one.
    int from = 0;
    int to = 0;
};

Paragraphs paragraphsOf(QTextDocument &document, const QTextCursor &selection)
{
    const int start = selection.selectionStart();
    const int end = selection.hasSelection() ? selection.selectionEnd() - 1 : start;
    Paragraphs paragraphs;
    const QTextBlock first = document.findBlock(start);
    const QTextBlock last = document.findBlock(std::max(start, end));
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        paragraphs.blocks.push_back(block);
        if (block == last)
            break;
    }
    paragraphs.from = first.position();
    paragraphs.to = last.position() + last.length() - 1;
    return paragraphs;
}

} // namespace

RichTextController::RichTextController(QObject *parent) : QObject(parent)
{
    m_linkPrompt = [](QWidget *parentWidget) { return LinkPromptDialog::ask(parentWidget); };
}

void RichTextController::bind(QTextEdit *textView)
{
    m_textView = textView;
}

QTextDocument *RichTextController::boundDocument() const
{
    return m_textView ? m_textView->document() : nullptr;
}

void RichTextController::toggleTrait(Trait trait)
{
    QTextDocument *document = boundDocument();
    if (!document)
        return;
    const QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection()) {
        QTextCharFormat typing = m_textView->currentCharFormat();
        typing.merge(toggled(typing, trait));
        m_textView->setCurrentCharFormat(typing);
        return;
    }
    const auto runs = runsIn(*document, selection.selectionStart(), selection.selectionEnd());
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const Run &run : runs)
        mergeOver(cursor, run.from, run.to, toggled(run.format, trait));
    cursor.endEditBlock();
}

void RichTextController::toggleUnderline()
{
    QTextDocument *document = boundDocument();
    if (!document)
        return;
    const QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection()) {
        QTextCharFormat typing = m_textView->currentCharFormat();
        typing.setUnderlineStyle(RichTextFormat::isUnderlined(typing)
                                     ? QTextCharFormat::NoUnderline
                                     : QTextCharFormat::SingleUnderline);
        m_textView->setCurrentCharFormat(typing);
        return;
    }
    const auto runs = runsIn(*document, selection.selectionStart(), selection.selectionEnd());
    bool underlined = !runs.empty();
    for (const Run &run : runs)
        underlined = underlined && RichTextFormat::isUnderlined(run.format);
    QTextCharFormat change;
    change.setUnderlineStyle(underlined ? QTextCharFormat::NoUnderline
                                        : QTextCharFormat::SingleUnderline);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    mergeOver(cursor, selection.selectionStart(), selection.selectionEnd(), change);
    cursor.endEditBlock();
}

void RichTextController::toggleHeading()
{
    QTextDocument *document = boundDocument();
    if (!document)
        return;
    const Paragraphs paragraphs = paragraphsOf(*document, m_textView->textCursor());
    if (paragraphs.from >= paragraphs.to)
        return;
    const auto runs = runsIn(*document, paragraphs.from, paragraphs.to);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // Family, italic and other traits are not kept either way.
    for (const Run &run : runs) {
        const QTextCharFormat format =
            RichTextFormat::isHeading(run.format)
                ? RichTextFormat::fontFormat(RichTextFormat::bodySize, false, false)
                : RichTextFormat::fontFormat(RichTextFormat::headingSize, true, false);
        mergeOver(cursor, run.from, run.to, format);
    }
    cursor.endEditBlock();
}

void RichTextController::toggleList(bool ordered)
{
    QTextDocument *document = boundDocument();
    if (!document)
        return;
    const Paragraphs paragraphs = paragraphsOf(*document, m_textView->textCursor());
    if (paragraphs.from >= paragraphs.to)
        return;
    QTextListFormat listFormat;
    listFormat.setStyle(ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    listFormat.setIndent(1);
    QTextList *newList = nullptr;

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const QTextBlock &block : paragraphs.blocks) {
        cursor.setPosition(block.position());
        if (QTextList *list = block.textList()) {
            list->remove(block);
        } else if (!newList) {
            newList = cursor.createList(listFormat);
        } else {
            newList->add(block);
        }
        // A list brings its own indentation; joining or leaving one clears the
        // paragraph's own indents (and so its quote).
        QTextBlockFormat format = document->findBlock(block.position()).blockFormat();
        format.setIndent(0);
        format.setLeftMargin(0);
        format.setTextIndent(0);
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

void RichTextController::toggleQuote()
{
    QTextDocument *document = boundDocument();
    if (!document)
        return;
    const Paragraphs paragraphs = paragraphsOf(*document, m_textView->textCursor());
    if (paragraphs.from >= paragraphs.to)
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const QTextBlock &block : paragraphs.blocks) {
        QTextBlockFormat format = block.blockFormat();
        format.setLeftMargin(RichTextFormat::isQuoted(format) ? 0 : RichTextFormat::quoteIndent);
        format.setTextIndent(0);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    toggleTrait(Trait::Italic);
    cursor.endEditBlock();
}

void RichTextController::addLink()
{
    if (!boundDocument() || !m_textView->textCursor().hasSelection())
        return;
    const std::optional<QString> answer = m_linkPrompt(m_textView);
    if (!answer || !m_textView)
        return;
    // Only spaces and tabs are trimmed; the address is taken as typed otherwise.
    QStringView entry(*answer);
    while (!entry.isEmpty() && (entry.front() == u' ' || entry.front() == u'\t'))
        entry = entry.mid(1);
    while (!entry.isEmpty() && (entry.back() == u' ' || entry.back() == u'\t'))
        entry.chop(1);
    if (entry.isEmpty())
        return;
    const QUrl url(entry.toString(), QUrl::StrictMode);
    if (!RichTextFormat::isAllowedLink(url))
        return;
    QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection())
        return;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(entry.toString());
    link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    selection.mergeCharFormat(link);
}

void RichTextController::clearFormatting()
{
    QTextDocument *document = boundDocument();
    if (!document)
        return;
    QTextCursor range = m_textView->textCursor();
    if (!range.hasSelection())
        range.select(QTextCursor::Document);
    if (!range.hasSelection())
        return;
    const int from = range.selectionStart();
    const int to = range.selectionEnd();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.setCharFormat(RichTextFormat::baseFormat());
    const QTextBlock last = document->findBlock(std::max(from, to - 1));
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        if (QTextList *list = block.textList())
            list->remove(block);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(QTextBlockFormat());
        if (block == last)
            break;
    }
    cursor.endEditBlock();
}

QString RichTextController::currentHTML() const
{
    const QTextDocument *document = boundDocument();
    if (!document)
        return {};
    const QString fragment = RichTextHtml::write(*document);
    if (RichTextHtml::hasFormattingTag(fragment))
        return fragment;
    const QString plain =
        RichTextHtml::trimmed(RichTextHtml::decodeEntities(RichTextHtml::stripTags(fragment)));
    // Plain text is stored as it is only when reading it back gives the same text;
    // text that would read as HTML or hold an entity keeps its escaped form.
    if (RichTextHtml::looksLikeHtml(plain) || RichTextHtml::decodeEntities(plain) != plain)
        return fragment;
    return plain;
}

std::unique_ptr<QTextDocument> RichTextController::htmlToAttributed(const QString &fragment)
{
    return RichTextHtml::read(fragment);
}
