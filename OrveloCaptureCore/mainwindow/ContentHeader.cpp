#include "mainwindow/ContentHeader.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr qreal horizontalInset = 18;
constexpr qreal verticalInset = 10;
constexpr qreal spacing = 10;

} // namespace

ContentHeader::ContentHeader(MainSection section, QWidget *parent)
    : QWidget(parent), m_title(MainSections::title(section)),
      m_subtitle(MainSections::subtitle(section)),
      m_titleFont(OrveloType::face(OrveloFace::PoppinsSemiBold, 14)),
      m_subtitleFont(OrveloType::face(OrveloFace::PoppinsRegular, 12))
{
    setObjectName(QStringLiteral("contentHeader"));
    setAccessibleName(m_title);
    setAccessibleDescription(m_subtitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ContentHeader::sizeHint() const
{
    const QFontMetricsF title(m_titleFont);
    const QFontMetricsF subtitle(m_subtitleFont);
    const qreal lineHeight = std::max(title.ascent(), subtitle.ascent()) +
                             std::max(title.descent(), subtitle.descent());
    qreal width = horizontalInset * 2 + title.horizontalAdvance(m_title);
    if (!m_subtitle.isEmpty())
        width += spacing + subtitle.horizontalAdvance(m_subtitle);
    return QSizeF(width, std::ceil(lineHeight + verticalInset * 2)).toSize();
}

QSize ContentHeader::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool ContentHeader::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void ContentHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), OV::surface.resolved(this));

    const QFontMetricsF title(m_titleFont);
    const QFontMetricsF subtitle(m_subtitleFont);
    const qreal baseline = verticalInset + std::max(title.ascent(), subtitle.ascent());
    qreal x = horizontalInset;
    const qreal right = width() - horizontalInset;

    painter.setFont(m_titleFont);
    painter.setPen(OV::ink.resolved(this));
    const QString shownTitle = title.elidedText(m_title, Qt::ElideRight, right - x);
    painter.drawText(QPointF(x, baseline), shownTitle);
    x += title.horizontalAdvance(shownTitle) + spacing;

    if (!m_subtitle.isEmpty() && x < right) {
        painter.setFont(m_subtitleFont);
        painter.setPen(OV::inkFaint.resolved(this));
        painter.drawText(QPointF(x, baseline),
                         subtitle.elidedText(m_subtitle, Qt::ElideRight, right - x));
    }
}
