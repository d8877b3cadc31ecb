#include "capture/SourcePickerCards.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

namespace {

const QColor bezelColor(201, 204, 212);
const QColor screenColor(27, 35, 48);
const QColor footColor(179, 183, 194);

constexpr qreal monitorWidth = 240;
constexpr qreal neckHeight = 14;
constexpr qreal footGap = 8;
constexpr qreal footHeight = 5;

// Window card parts.
constexpr qreal barPadX = 9;
constexpr qreal barPadY = 6;
constexpr qreal bodyPadX = 14;
constexpr qreal bodyTop = 22;
constexpr qreal bodyBottom = 30;
constexpr qreal bodyMinHeight = 70;

qreal titleBarHeight()
{
    const QFontMetricsF bar(OrveloType::face(OrveloFace::PoppinsBold, 12));
    return barPadY * 2 + std::max<qreal>(14, bar.height());
}

// Up to two lines of `text` wrapped at `width`, the second elided.
QStringList wrapTwoLines(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        if (lines.size() == 2 && line.textStart() + line.textLength() < text.size())
            lines[1] = QFontMetricsF(font).elidedText(text.mid(line.textStart()).trimmed(),
                                                      Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

} // namespace

// PickerCard

PickerCard::PickerCard(QSizeF cardSize, QString hoverText, qreal restingOpacity, QWidget *parent)
    : QWidget(parent), m_cardSize(cardSize), m_hoverText(std::move(hoverText)),
      m_restingOpacity(restingOpacity)
{
    setFixedSize(int(std::ceil(cardSize.width())) + 2 * outlineRoom,
                 int(std::ceil(cardSize.height())) + liftRoom + 2 * outlineRoom);
    setAttribute(Qt::WA_Hover);
    clickableCursor(this);
}

QRectF PickerCard::cardRect() const
{
    return QRectF(QPointF(outlineRoom, liftRoom + outlineRoom), m_cardSize);
}

void PickerCard::paintOpaqueBacking(QPainter &painter, const QRectF &shape, qreal radius)
{
    // The dimmed card shows the backdrop's colour, never the windows or text beneath it.
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, pickerBackdropColor());
}

qreal PickerCard::opacity() const
{
    return m_restingOpacity + (1 - m_restingOpacity) * m_progress;
}

void PickerCard::setHovered(bool hovered)
{
    if (m_hover == hovered)
        return;
    m_hover = hovered;
    if (m_animation)
        m_animation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_progress);
    animation->setEndValue(hovered ? 1.0 : 0.0);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
        if (parentWidget())
            parentWidget()->update(); // the strip draws the shadow
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void PickerCard::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void PickerCard::leaveEvent(QEvent *event)
{
    setHovered(false);
    m_pressed = false;
    QWidget::leaveEvent(event);
}

void PickerCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void PickerCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && action)
        action();
}

void PickerCard::paintHoverLabel(QPainter &painter, qreal centerX, qreal bottom) const
{
    const QFont font = OrveloType::face(OrveloFace::PoppinsRegular, 11);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(m_hoverText), metrics.height());
    const QRectF capsule(centerX - text.width() / 2 - 10, bottom - text.height() - 6,
                         text.width() + 20, text.height() + 6);
    paintCapsule(painter, capsule, OV::orange.resolved(this));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(capsule, Qt::AlignCenter, m_hoverText);
}

// MonitorCard

MonitorCard::MonitorCard(const QString &name, const QString &res, bool isPrimary, double ratio,
                         const QString &verb, QWidget *parent)
    : PickerCard(QSizeF(monitorWidth,
                        monitorWidth * std::max(ratio, 0.5) + neckHeight + footGap + footHeight),
                 SourcePickerText::hoverLabel(verb, QStringLiteral("monitor")), 0.82, parent),
      m_name(name), m_res(res), m_isPrimary(isPrimary), m_ratio(ratio)
{
    setObjectName(QStringLiteral("monitorCard"));
}

QSizeF MonitorCard::screenSize() const
{
    return QSizeF(monitorWidth, monitorWidth * std::max(m_ratio, 0.5));
}

QRectF MonitorCard::shadowRect() const
{
    return QRectF(cardRect().topLeft() - QPointF(0, lift()), screenSize());
}

void MonitorCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF screen = shadowRect();
    const bool hovered = isHovered();
    paintOpaqueBacking(painter, screen, 12);
    painter.setOpacity(opacity());

    // Neck and foot under the screen.
    const QRectF neck(screen.center().x() - 37, screen.bottom(), 74, neckHeight);
    QPainterPath neckPath;
    neckPath.moveTo(neck.topLeft());
    neckPath.lineTo(neck.topRight());
    neckPath.lineTo(neck.right(), neck.bottom() - 7);
    neckPath.quadTo(neck.bottomRight(), QPointF(neck.right() - 7, neck.bottom()));
    neckPath.lineTo(neck.left() + 7, neck.bottom());
    neckPath.quadTo(neck.bottomLeft(), QPointF(neck.left(), neck.bottom() - 7));
    neckPath.closeSubpath();
    painter.fillPath(neckPath, bezelColor);
    painter.setPen(Qt::NoPen);
    painter.setBrush(footColor);
    painter.drawRoundedRect(
        QRectF(screen.center().x() - 60, neck.bottom() + footGap, 120, footHeight), 3, 3);

    painter.setBrush(screenColor);
    painter.drawRoundedRect(screen, 12, 12);

    // Name, size and the primary badge, centred on the screen.
    const QFont nameFont = OrveloType::face(OrveloFace::PoppinsBold, 14);
    const QFont resFont = OrveloType::face(OrveloFace::CutiveMono, 11);
    const QFont badgeFont = OrveloType::face(OrveloFace::PoppinsRegular, 10);
    const qreal nameH = QFontMetricsF(nameFont).height();
    const qreal resH = QFontMetricsF(resFont).height();
    const qreal badgeH = QFontMetricsF(badgeFont).height() + 2;
    const qreal stackH = nameH + 3 + resH + (m_isPrimary ? 3 + 4 + badgeH : 0);
    qreal y = screen.center().y() - stackH / 2;
    painter.setFont(nameFont);
    painter.setPen(QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    painter.drawText(
        QRectF(screen.left() + 8, y, screen.width() - 16, nameH), Qt::AlignCenter,
        QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideRight, screen.width() - 16));
    y += nameH + 3;
    painter.setFont(resFont);
    painter.setPen(QColor::fromRgbF(0.62f, 0.70f, 0.78f));
    painter.drawText(QRectF(screen.left(), y, screen.width(), resH), Qt::AlignCenter, m_res);
    y += resH + 3 + 4;
    if (m_isPrimary) {
        const QString badge = QStringLiteral("Primary");
        const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(badge) + 16;
        const QRectF capsule(screen.center().x() - w / 2, y, w, badgeH);
        paintCapsule(painter, capsule, OV::sky.resolved(this));
        painter.setFont(badgeFont);
        painter.setPen(QColor::fromRgbF(0.06f, 0.13f, 0.18f));
        painter.drawText(capsule, Qt::AlignCenter, badge);
    }

    // The bezel: a 5-point outline centred on the screen's edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(hovered ? OV::sky.resolved(this) : bezelColor, 5));
    painter.drawRoundedRect(screen, 12, 12);
    if (hovered)
        paintHoverLabel(painter, screen.center().x(), screen.bottom() - 10);
}

// PickerWindowCard

QSizeF PickerWindowCard::measure(const QString &primary, const QString &meta)
{
    const QFont primaryFont = OrveloType::face(OrveloFace::PoppinsSemiBold, 13);
    const QFont metaFont = OrveloType::face(OrveloFace::CutiveMono, 11);
    const qreal textWidth = width - 2 * bodyPadX;
    const qreal primaryH =
        wrapTwoLines(primary, primaryFont, textWidth).size() * QFontMetricsF(primaryFont).height();
    const qreal metaH = meta.isEmpty() ? 0 : QFontMetricsF(metaFont).height();
    const qreal body = std::max(bodyMinHeight, bodyTop + primaryH + 4 + metaH + bodyBottom);
    return QSizeF(width, titleBarHeight() + body);
}

PickerWindowCard::PickerWindowCard(const QIcon &icon, const QString &barTitle,
                                   const QString &primary, const QString &meta, const QString &verb,
                                   const QString &noun, QWidget *parent)
    : PickerCard(measure(primary, meta), SourcePickerText::hoverLabel(verb, noun), 0.85, parent),
      m_icon(icon), m_barTitle(barTitle), m_primary(primary), m_meta(meta)
{
    setObjectName(QStringLiteral("windowCard"));
}

QRectF PickerWindowCard::shadowRect() const
{
    return cardRect().translated(0, -lift());
}

void PickerWindowCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = shadowRect();
    QPainterPath outline;
    outline.addRoundedRect(card, 9, 9);
    paintOpaqueBacking(painter, card, 9);
    painter.setOpacity(opacity());

    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(card, OV::surface.resolved(this));

    // Title bar: three lights, the icon, the application's name.
    const qreal barH = titleBarHeight();
    const QRectF bar(card.left(), card.top(), card.width(), barH);
    painter.fillRect(bar, OV::surface2.resolved(this));
    painter.fillRect(QRectF(bar.left(), bar.bottom() - 1.5, bar.width(), 1.5),
                     OV::lineSoft.resolved(this));
    qreal x = bar.left() + barPadX;
    const qreal midY = bar.top() + barH / 2;
    painter.setPen(Qt::NoPen);
    for (const QColor &light : {QColor(236, 106, 94), QColor(244, 191, 79), QColor(97, 197, 84)}) {
        painter.setBrush(light);
        painter.drawEllipse(QRectF(x, midY - 4.5, 9, 9));
        x += 9 + 5;
    }
    x -= 5;
    if (!m_icon.isNull()) {
        x += 5 + 3;
        painter.drawPixmap(QRectF(x, midY - 7, 14, 14).toRect(),
                           m_icon.pixmap(QSize(14, 14), devicePixelRatioF()));
        x += 14 + 5 + 2;
    } else {
        x += 5 + 6;
    }
    const QFont barFont = OrveloType::face(OrveloFace::PoppinsBold, 12);
    painter.setFont(barFont);
    painter.setPen(OV::inkSoft.resolved(this));
    const qreal barTextWidth = bar.right() - barPadX - x;
    painter.drawText(QRectF(x, bar.top(), barTextWidth, barH), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(barFont).elidedText(m_barTitle, Qt::ElideRight, barTextWidth));

    // Body: stripes behind the headline and the size.
    const QRectF body(card.left(), bar.bottom(), card.width(), card.bottom() - bar.bottom());
    paintDiagonalStripes(painter, body);
    const QFont primaryFont = OrveloType::face(OrveloFace::PoppinsSemiBold, 13);
    const QFont metaFont = OrveloType::face(OrveloFace::CutiveMono, 11);
    const qreal textWidth = card.width() - 2 * bodyPadX;
    qreal y = body.top() + bodyTop;
    painter.setFont(primaryFont);
    painter.setPen(OV::ink.resolved(this));
    const qreal lineH = QFontMetricsF(primaryFont).height();
    for (const QString &line : wrapTwoLines(m_primary, primaryFont, textWidth)) {
        painter.drawText(QRectF(body.left() + bodyPadX, y, textWidth, lineH),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineH;
    }
    y += 4;
    painter.setFont(metaFont);
    painter.setPen(OV::inkFaint.resolved(this));
    painter.drawText(QRectF(body.left() + bodyPadX, y, textWidth, QFontMetricsF(metaFont).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_meta);
    if (isHovered())
        paintHoverLabel(painter, body.center().x(), body.bottom() - 8);
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(isHovered() ? OV::sky.resolved(this) : bezelColor, 2));
    painter.drawPath(outline);
}

QIcon applicationIcon(const ScreenApplication &application)
{
    for (const QString &name :
         {application.bundleIdentifier.toLower(), application.applicationName.toLower()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

void paintDiagonalStripes(QPainter &painter, const QRectF &area)
{
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(QPen(QColor(0, 0, 0, int(0.04 * 255 + 0.5)), 10));
    const qreal h = area.height();
    for (qreal x = -h; x < area.width(); x += 20)
        painter.drawLine(QPointF(area.left() + x, area.top()),
                         QPointF(area.left() + x + h, area.top() + h));
    painter.restore();
}
