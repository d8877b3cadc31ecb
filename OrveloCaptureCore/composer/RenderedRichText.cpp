#include "composer/RenderedRichText.h"

#include "composer/TapIfPresent.h"
#include "ui/InertTextDocument.h"
#include "ui/OV.h"
#include "ui/RichTextController.h"
#include "ui/RichTextFormat.h"
#include "ui/RichTextHtml.h"
#include "ui/SketchRect.h"

#include <cmath>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QEnterEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr qreal cornerRadius = 8;
constexpr qreal frameWidth = 1;
const QMargins tappablePadding(7, 4, 7, 4);
const QMargins inertPadding(0, 1, 0, 1);

// Sets the converted text in `font`: runs keep their weight, slant, underline and link,
// and headings stay as much larger than the body as the editor makes them.
void setInFont(QTextDocument &document, const QFont &font)
{
    document.setDefaultFont(font);
    const auto sized = [&font](QTextCharFormat format, qreal scale) {
        format.setFontFamilies(font.families());
        if (font.pointSizeF() > 0)
            format.setFontPointSize(font.pointSizeF() * scale);
        else
            format.setProperty(QTextFormat::FontPixelSize,
                               int(std::lround(font.pixelSize() * scale)));
        return format;
    };
    constexpr qreal headingScale = RichTextFormat::headingSize / RichTextFormat::bodySize;
    struct Run
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            runs.push_back({fragment.position(), fragment.position() + fragment.length(),
                            sized(format, RichTextFormat::isHeading(format) ? headingScale : 1)});
        }
    }
    QTextCursor cursor(&document);
    for (const Run &run : runs) {
        cursor.setPosition(run.from);
        cursor.setPosition(run.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

std::unique_ptr<QTextDocument> plainDocument(const QString &text, const QFont &font)
{
    auto document = std::make_unique<InertTextDocument>();
    RichTextFormat::prepareDocument(*document);
    document->setDefaultFont(font);
    document->setPlainText(text);
    return document;
}

} // namespace

RenderedRichText::RenderedRichText(const QString &html, const QString &placeholder,
                                   const QFont &font, QWidget *parent)
    : QWidget(parent), m_html(html), m_placeholder(placeholder)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(font);
    rebuild();
}

QString RenderedRichText::visibleText(QStringView html)
{
    return RichTextHtml::trimmed(RichTextHtml::decodeEntities(RichTextHtml::stripTags(html)));
}

RenderedRichText::Rendering RenderedRichText::renderingOf(QStringView html)
{
    if (visibleText(html).isEmpty())
        return Rendering::Placeholder;
    return html.contains(u'<') ? Rendering::Converted : Rendering::PlainText;
}

void RenderedRichText::setHtml(const QString &html)
{
    if (html == m_html)
        return;
    m_html = html;
    rebuild();
}

void RenderedRichText::setPlaceholder(const QString &placeholder)
{
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    rebuild();
}

void RenderedRichText::setOnTap(std::function<void()> action)
{
    m_tappable = bool(action);
    TapIfPresent::apply(this, std::move(action));
    if (!m_tappable)
        setHovered(false);
    updateGeometry();
    update();
}

QColor RenderedRichText::textColor() const
{
    return (m_rendering == Rendering::Placeholder ? OV::inkFaint : OV::ink).resolved(this);
}

QMargins RenderedRichText::padding() const
{
    return m_tappable ? tappablePadding : inertPadding;
}

void RenderedRichText::rebuild()
{
    m_rendering = renderingOf(m_html);
    switch (m_rendering) {
    case Rendering::Placeholder:
        m_document = plainDocument(m_placeholder, font());
        break;
    case Rendering::PlainText:
        m_document = plainDocument(visibleText(m_html), font());
        break;
    case Rendering::Converted:
        m_document = RichTextController::htmlToAttributed(m_html);
        setInFont(*m_document, font());
        break;
    }
    updateGeometry();
    update();
}

void RenderedRichText::layOutAt(int width) const
{
    const QMargins pad = padding();
    m_document->setTextWidth(std::max(0, width - pad.left() - pad.right()));
}

int RenderedRichText::heightForWidth(int width) const
{
    layOutAt(width);
    const QMargins pad = padding();
    return int(std::ceil(m_document->size().height())) + pad.top() + pad.bottom();
}

QSize RenderedRichText::sizeHint() const
{
    m_document->setTextWidth(-1);
    const QMargins pad = padding();
    const int width = int(std::ceil(m_document->idealWidth())) + pad.left() + pad.right();
    return {width, heightForWidth(width)};
}

QSize RenderedRichText::minimumSizeHint() const
{
    const QMargins pad = padding();
    return {pad.left() + pad.right(), fontMetrics().height() + pad.top() + pad.bottom()};
}

bool RenderedRichText::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    else if (event->type() == QEvent::FontChange)
        rebuild();
    return QWidget::event(event);
}

void RenderedRichText::enterEvent(QEnterEvent *event)
{
    setHovered(m_tappable);
    QWidget::enterEvent(event);
}

void RenderedRichText::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void RenderedRichText::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

void RenderedRichText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = SketchRect(cornerRadius).path(rect());
    painter.setClipPath(shape);
    if (m_hovered)
        painter.fillPath(shape, OV::surface.resolved(this));

    layOutAt(width());
    const QMargins pad = padding();
    painter.save();
    painter.translate(pad.left(), pad.top());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, textColor());
    m_document->documentLayout()->draw(&painter, context);
    painter.restore();

    // The stroke is centred on the clip's own outline, so only its inner half shows.
    if (m_hovered)
        painter.strokePath(shape, QPen(OV::lineSoft.resolved(this), frameWidth));
}
