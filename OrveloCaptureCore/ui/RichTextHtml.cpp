#include "ui/RichTextHtml.h"

#include "ui/RichTextFormat.h"

#include <utility>
#include <vector>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace {

constexpr QChar lineSeparator(0x2028);
constexpr QChar noBreakSpace(0x00A0);
constexpr QChar objectReplacement(0xFFFC);

QString escapeText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString escapeAttribute(QStringView text)
{
    return escapeText(text).replace(u'"', QStringLiteral("&quot;"));
}

bool isOrdered(const QTextList *list)
{
    switch (list->format().style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

// A paragraph is a heading when every character in it is heading-sized.
bool isHeadingBlock(const QTextBlock &block)
{
    if (block.text().isEmpty())
        return false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (!RichTextFormat::isHeading(it.fragment().charFormat()))
            return false;
    }
    return true;
}

// Writes the runs of one paragraph with as few tags as nesting allows: links outermost,
// then bold, italic and underline.
class InlineWriter
{
public:
    explicit InlineWriter(bool inHeading) : m_inHeading(inHeading) {}

    void run(const QTextCharFormat &format, QStringView text, bool endsParagraph)
    {
        const QString href = RichTextFormat::linkHref(format);
        std::vector<std::pair<QString, QString>> wanted; // tag, href
        if (!href.isEmpty())
            wanted.emplace_back(QStringLiteral("a"), href);
        // A heading is bold by itself, and a link is underlined by itself.
        if (RichTextFormat::isBold(format) && !m_inHeading)
            wanted.emplace_back(QStringLiteral("b"), QString());
        if (RichTextFormat::isItalic(format))
            wanted.emplace_back(QStringLiteral("i"), QString());
        if (RichTextFormat::isUnderlined(format) && href.isEmpty())
            wanted.emplace_back(QStringLiteral("u"), QString());

        size_t keep = 0;
        while (keep < m_open.size() && keep < wanted.size() && m_open[keep] == wanted[keep])
            ++keep;
        closeDownTo(keep);
        for (size_t i = keep; i < wanted.size(); ++i) {
            if (wanted[i].first == QStringLiteral("a"))
                m_out += QStringLiteral("<a href=\"%1\">").arg(escapeAttribute(wanted[i].second));
            else
                m_out += QLatin1Char('<') + wanted[i].first + QLatin1Char('>');
            m_open.push_back(wanted[i]);
        }
        writeText(text, endsParagraph);
    }

    QString finish(bool endsWithLineBreak)
    {
        closeDownTo(0);
        // A browser draws no line after a final <br>; a second one keeps the empty line.
        if (endsWithLineBreak)
            m_out += QStringLiteral("<br>");
        return m_out;
    }

private:
    void closeDownTo(size_t depth)
    {
        while (m_open.size() > depth) {
            m_out += QStringLiteral("</") + m_open.back().first + QLatin1Char('>');
            m_open.pop_back();
        }
    }

    void writeText(QStringView text, bool endsParagraph)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == lineSeparator) {
                m_out += QStringLiteral("<br>");
                m_lineStart = true;
                m_afterSpace = false;
                continue;
            }
            if (c == objectReplacement)
                continue;
            // HTML collapses white space: a space that would be lost (at the start or end
            // of a line, or after another space) is written as &nbsp;.
            const bool lastOfParagraph = endsParagraph && i == text.size() - 1;
            if (c == noBreakSpace) {
                // Not white space to HTML: a space after it is kept as it is.
                m_out += QStringLiteral("&nbsp;");
                m_afterSpace = false;
            } else if (c == u' ' && (m_lineStart || m_afterSpace || lastOfParagraph)) {
                m_out += QStringLiteral("&nbsp;");
                m_afterSpace = false;
            } else {
                m_out += escapeText(text.mid(i, 1));
                m_afterSpace = c == u' ';
            }
            m_lineStart = false;
        }
    }

    bool m_inHeading;
    QString m_out;
    std::vector<std::pair<QString, QString>> m_open;
    bool m_lineStart = true;
    bool m_afterSpace = false;
};

QString paragraphContent(const QTextBlock &block, bool inHeading)
{
    InlineWriter writer(inHeading);
    std::vector<QTextFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        fragments.push_back(it.fragment());
    for (size_t i = 0; i < fragments.size(); ++i)
        writer.run(fragments[i].charFormat(), fragments[i].text(), i + 1 == fragments.size());
    const QString content = writer.finish(block.text().endsWith(lineSeparator));
    return content.isEmpty() ? QStringLiteral("<br>") : content;
}

bool isEmptyBlock(const QTextBlock &block)
{
    return block.text().isEmpty() && !block.textList();
}

} // namespace

QString RichTextHtml::write(const QTextDocument &document)
{
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks.push_back(block);
    while (!blocks.empty() && isEmptyBlock(blocks.front()))
        blocks.erase(blocks.begin());
    while (!blocks.empty() && isEmptyBlock(blocks.back()))
        blocks.pop_back();

    QStringList lines;
    bool quoteOpen = false;
    QTextList *openList = nullptr;
    const auto closeList = [&] {
        if (openList)
            lines.append(isOrdered(openList) ? QStringLiteral("</ol>") : QStringLiteral("</ul>"));
        openList = nullptr;
    };
    for (const QTextBlock &block : blocks) {
        const bool quoted = RichTextFormat::isQuoted(block.blockFormat());
        QTextList *list = block.textList();
        if (list != openList || quoted != quoteOpen)
            closeList();
        if (quoted != quoteOpen) {
            lines.append(quoted ? QStringLiteral("<blockquote>") : QStringLiteral("</blockquote>"));
            quoteOpen = quoted;
        }
        if (list && list != openList) {
            lines.append(isOrdered(list) ? QStringLiteral("<ol>") : QStringLiteral("<ul>"));
            openList = list;
        }
        const bool heading = !list && isHeadingBlock(block);
        const QString content = paragraphContent(block, heading);
        if (list)
            lines.append(QStringLiteral("<li>") + content + QStringLiteral("</li>"));
        else if (heading)
            lines.append(QStringLiteral("<h2>") + content + QStringLiteral("</h2>"));
        else
            lines.append(QStringLiteral("<p>") + content + QStringLiteral("</p>"));
    }
    closeList();
    if (quoteOpen)
        lines.append(QStringLiteral("</blockquote>"));
    return lines.join(u'\n');
}
bool RichTextHtml::hasFormattingTag(QStringView fragment)
{
    static const QRegularExpression tag(
        QStringLiteral(R"(</?(b|strong|i|em|u|a|ul|ol|li|h[1-6]|blockquote|br)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return tag.match(fragment).hasMatch();
}

QString RichTextHtml::stripTags(QStringView fragment)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return fragment.toString().remove(tag);
}

QString RichTextHtml::decodeEntities(QStringView text)
{
    static const std::pair<QStringView, QChar> entities[] = {
        {u"&nbsp;", u' '}, {u"&amp;", u'&'},  {u"&lt;", u'<'},    {u"&gt;", u'>'},
        {u"&quot;", u'"'}, {u"&#39;", u'\''}, {u"&#x27;", u'\''},
    };
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == u'&') {
            for (const auto &[entity, character] : entities) {
                if (text.mid(i).startsWith(entity)) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

QString RichTextHtml::trimmed(QStringView text)
{
    return text.trimmed().toString();
}
