#pragma once

#include <QTextCharFormat>

class QTextBlockFormat;
class QTextDocument;
class QUrl;

// How rich descriptions hold their formatting in a QTextDocument. Sizes are design
// points. Text has no explicit colour, so it is drawn in the palette's text colour and
// follows the appearance.
//   bold, italic, underline   the character format's weight, italic and underline
//   heading                   a run larger than 15 points (set at 18 points, bold)
//   bulleted / numbered list  the block belongs to a QTextList (disc / decimal)
//   quote                     the block's left margin is 18 points or more
//   link                      an anchor whose href is http, https or mailto
struct RichTextFormat
{
    static constexpr qreal bodySize = 13;
    static constexpr qreal headingSize = 18;
    static constexpr qreal headingThreshold = 15;
    static constexpr qreal quoteIndent = 18;
    static constexpr qreal listIndent = 18;

    // The system font at 13 points, regular.
    static QTextCharFormat baseFormat();
    // The system font at `size` points, optionally bold and italic, nothing else.
    static QTextCharFormat fontFormat(qreal size, bool bold, bool italic);

    static qreal designSize(const QTextCharFormat &format);
    static bool isHeading(const QTextCharFormat &format);
    static bool isBold(const QTextCharFormat &format);
    static bool isItalic(const QTextCharFormat &format);
    static bool isUnderlined(const QTextCharFormat &format);
    static bool isQuoted(const QTextBlockFormat &format);
    // The href of a link run, when the run is a link the editor keeps.
    static QString linkHref(const QTextCharFormat &format);

    // Links may only lead to web pages and mail addresses.
    static bool isAllowedLink(const QUrl &url);

    // Base font, list indentation and margins of a document holding a description.
    static void prepareDocument(QTextDocument &document);
};
