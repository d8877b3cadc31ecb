#pragma once

#include <memory>

#include <QString>
#include <QStringView>

class QTextDocument;

// The stored form of rich descriptions, both ways.
//
// The writer emits plain formatting tags only: <p>, <h2>, <ul>/<ol>/<li>, <blockquote>,
// <b>, <i>, <u>, <a href>, <br> and character entities, so a fragment means the same to
// a browser, to the server and to this reader. Text keeps its spaces (runs of spaces use
// &nbsp;) and line breaks.
struct RichTextHtml
{
    // The body fragment of a document; empty for a text without characters. Empty
    // paragraphs at the start and end are left out.
    static QString write(const QTextDocument &document);

    // A stored fragment, or plain text, as a document that loads no resources. Text with
    // a complete HTML tag is read as HTML and put into the editor's terms (sizes, no
    // colours or families, allowed links only, one line feed less at either end);
    // anything else is plain text, kept as it is apart from character entities.
    static std::unique_ptr<QTextDocument> read(const QString &text);

    // Whether text is read as HTML: it holds a complete tag such as "<b>", "</p>",
    // "<br/>" or "<!-- -->". A lone "<" ("a<b", "x < y") is plain text.
    static bool looksLikeHtml(QStringView text);
    // Whether a fragment holds a tag that stores formatting (b, strong, i, em, u, a, ul,
    // ol, li, h1-h6, blockquote, br), in any letter case.
    static bool hasFormattingTag(QStringView fragment);
    // Removes everything from each "<" to the next ">".
    static QString stripTags(QStringView fragment);
    // Decodes &nbsp; (as a plain space), &amp;, &lt;, &gt;, &quot;, &#39; and &#x27; in
    // one pass, so "&amp;lt;" becomes "&lt;".
    static QString decodeEntities(QStringView text);
    // Trims white space, line breaks included, at both ends.
    static QString trimmed(QStringView text);
};
