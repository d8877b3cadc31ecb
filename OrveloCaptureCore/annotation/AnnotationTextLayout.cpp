#include "AnnotationTextLayout.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

namespace {

// Fonts are resolved for a 72-dpi device, where one point is one pixel, so a font
// size in image pixels lays out the same on every screen and in every thread.
const QPaintDevice *layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

// Font sizes outside this range are drawn at its ends: below it text vanishes anyway,
// above it the font engine would build glyphs larger than any image we accept.
constexpr qreal minimumPixelSize = 0.5;
constexpr qreal maximumPixelSize = 4096;

QString withLineSeparators(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    QString laidOut = text;
    laidOut.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    laidOut.replace(u'\n', QChar::LineSeparator);
    laidOut.replace(u'\r', QChar::LineSeparator);
    return laidOut;
}

} // namespace

QFont AnnotationTextLayout::systemFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const qreal size = std::isfinite(pixelSize)
                           ? std::clamp(pixelSize, minimumPixelSize, maximumPixelSize)
                           : minimumPixelSize;
    font.setPointSizeF(size);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

AnnotationTextLayout::AnnotationTextLayout(const QString &text, const TextAttributes &attributes,
                                           qreal boxWidth)
    : m_layout(
          std::make_unique<QTextLayout>(withLineSeparators(text), attributes.font, layoutDevice())),
      m_color(attributes.color)
{
    const qreal width =
        std::isfinite(boxWidth) ? std::clamp<qreal>(boxWidth, 1, maximumBoxWidth) : maximumBoxWidth;
    QTextOption option(attributes.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(m_layout->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);

    qreal y = 0;
    qreal usedWidth = 0;
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
    }
    m_layout->endLayout();
    m_used = QSizeF(usedWidth, y);
}

AnnotationTextLayout::~AnnotationTextLayout() = default;

void AnnotationTextLayout::draw(QPainter &painter, QPointF topLeft) const
{
    painter.save();
    painter.setPen(m_color);
    m_layout->draw(&painter, topLeft);
    painter.restore();
}
