#include "ui/InertTextDocument.h"
#include "ui/RichTextFormat.h"
#include "ui/RichTextHtml.h"

#include <vector>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace {

constexpr QChar unicodeLineSeparator(0x2028);

void setBlockText(QTextCursor &cursor, const QTextCharFormat &format, int from, int to)
{
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
}

// Puts imported text into the editor's terms: body or heading size in the system font,
// bold and italic kept, underline and allowed links kept, everything else dropped.
void normalizeImported(QTextDocument &document)
{
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setTopMargin(0);
        blockFormat.setBottomMargin(0);
        blockFormat.setRightMargin(0);
        blockFormat.setTextIndent(0);
        blockFormat.setLeftMargin(
            RichTextFormat::isQuoted(blockFormat) ? RichTextFormat::quoteIndent : 0);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(RichTextFormat::baseFormat());

        struct Run
        {
            int from;
            int to;
            QTextCharFormat format;
        };
        std::vector<Run> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat old = fragment.charFormat();
            QTextCharFormat format = RichTextFormat::fontFormat(
                RichTextFormat::isHeading(old) ? RichTextFormat::headingSize
                                               : RichTextFormat::bodySize,
                RichTextFormat::isBold(old), RichTextFormat::isItalic(old));
            if (RichTextFormat::isUnderlined(old))
                format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            if (const QString href = RichTextFormat::linkHref(old); !href.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(href);
            }
            runs.push_back({fragment.position(), fragment.position() + fragment.length(), format});
        }
        for (const Run &run : runs)
            setBlockText(cursor, run.format, run.from, run.to);

        // A paragraph's final <br> draws no line of its own in a browser; drop it.
        if (block.text().endsWith(unicodeLineSeparator)) {
            cursor.setPosition(block.position() + block.length() - 2);
            cursor.deleteChar();
        }
    }
    cursor.endEditBlock();
}

// Removes empty paragraphs at both ends, keeping the format of the paragraph that
// becomes the first one.
void trimEdgeNewlines(QTextDocument &document)
{
    QTextCursor cursor(&document);
    while (document.blockCount() > 1 && document.begin().text().isEmpty()) {
        const QTextBlock next = document.begin().next();
        const QTextBlockFormat format = next.blockFormat();
        QTextList *list = next.textList();
        cursor.setPosition(0);
        cursor.deleteChar();
        cursor.setBlockFormat(format);
        if (list && document.begin().textList() != list)
            list->add(document.begin());
    }
    while (document.blockCount() > 1 && document.lastBlock().text().isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.deletePreviousChar();
    }
}

} // namespace

std::unique_ptr<QTextDocument> RichTextHtml::read(const QString &text)
{
    auto document = std::make_unique<InertTextDocument>();
    RichTextFormat::prepareDocument(*document);
    const QString input = trimmed(text);
    if (looksLikeHtml(input)) {
        document->setHtml(input);
        normalizeImported(*document);
        trimEdgeNewlines(*document);
    } else {
        // Plain text stays as written: only entities are decoded, no "tag" is removed.
        document->setPlainText(trimmed(decodeEntities(input)));
        QTextCursor cursor(document.get());
        cursor.select(QTextCursor::Document);
        cursor.setCharFormat(RichTextFormat::baseFormat());
        cursor.setBlockCharFormat(RichTextFormat::baseFormat());
    }
    document->clearUndoRedoStacks();
    document->setModified(false);
    return document;
}

bool RichTextHtml::looksLikeHtml(QStringView text)
{
    static const QRegularExpression tag(QStringLiteral(
        R"(<(?:/?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?/?|!--[\s\S]*?--|![A-Za-z][^<>]*)>)"));
    return tag.match(text).hasMatch();
}
