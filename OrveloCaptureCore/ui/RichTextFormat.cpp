#include "ui/RichTextFormat.h"

#include "ui/OrveloType.h"

#include <QTextBlockFormat>
#include <QTextDocument>
#include <QUrl>

QTextCharFormat RichTextFormat::baseFormat()
{
    return fontFormat(bodySize, false, false);
}

QTextCharFormat RichTextFormat::fontFormat(qreal size, bool bold, bool italic)
{
    QTextCharFormat format;
    format.setFontFamilies({OrveloType::body().family()});
    format.setFontPointSize(OrveloType::sized(QFont(), size).pointSizeF());
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    return format;
}

qreal RichTextFormat::designSize(const QTextCharFormat &format)
{
    // Formats read from a document resolve relative sizes (HTML's <font size>, headings)
    // against the document's font, which is the body font; a run without a size of its
    // own has the body size.
    if (format.hasProperty(QTextFormat::FontPixelSize) ||
        format.hasProperty(QTextFormat::FontPointSize) ||
        format.hasProperty(QTextFormat::FontSizeAdjustment))
        return OrveloType::designSize(format.font());
    return bodySize;
}

bool RichTextFormat::isHeading(const QTextCharFormat &format)
{
    return designSize(format) > headingThreshold;
}

bool RichTextFormat::isBold(const QTextCharFormat &format)
{
    return format.fontWeight() >= QFont::DemiBold;
}

bool RichTextFormat::isItalic(const QTextCharFormat &format)
{
    return format.fontItalic();
}

bool RichTextFormat::isUnderlined(const QTextCharFormat &format)
{
    return format.underlineStyle() != QTextCharFormat::NoUnderline;
}

bool RichTextFormat::isQuoted(const QTextBlockFormat &format)
{
    return format.leftMargin() >= quoteIndent;
}

QString RichTextFormat::linkHref(const QTextCharFormat &format)
{
    if (!format.isAnchor() || format.anchorHref().isEmpty())
        return {};
    const QString href = format.anchorHref();
    return isAllowedLink(QUrl(href, QUrl::StrictMode)) ? href : QString();
}

bool RichTextFormat::isAllowedLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return false;
}

void RichTextFormat::prepareDocument(QTextDocument &document)
{
    document.setDefaultFont(OrveloType::body());
    document.setIndentWidth(listIndent);
    document.setDocumentMargin(0);
}
