#include "mainwindow/SOPCard.h"

#include "foundation/CountedNoun.h"
#include "tours/SOPSyncFilter.h"
#include "toursync/SopUploadProgress.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace SOPCard {

namespace {

constexpr qreal areaRuleHeight = 1.5;
constexpr qreal buttonInset = 6;
constexpr qreal buttonSpacing = 6;
constexpr qreal buttonGlyphSize = 12;
constexpr qreal markGlyphSize = 20;
constexpr qreal markPadding = 3;
constexpr qreal markInset = 6;
constexpr qreal badgeInset = 7;
constexpr qreal badgeSymbolSize = 9;
constexpr qreal badgeTextSize = 9.5;
constexpr qreal badgeSpacing = 4;
constexpr qreal badgePaddingX = 6;
constexpr qreal badgePaddingY = 2.5;
// The badge's label gives way down to this share of its size before it is cut.
constexpr qreal badgeMinimumScale = 0.75;
constexpr qreal stepsInset = 7;
constexpr qreal stepsPaddingX = 4;
constexpr qreal stepsPaddingY = 1;
constexpr qreal textLeft = 9;
constexpr qreal textTop = 7;
constexpr qreal textBottom = 8;
constexpr qreal textSpacing = 1;

QFont titleFont()
{
    return OrveloType::face(OrveloFace::PoppinsSemiBold, 12.5);
}

QFont subtitleFont()
{
    return OrveloType::face(OrveloFace::PoppinsRegular, 11);
}

QFont stepsFont()
{
    return OrveloType::face(OrveloFace::CutiveMono, 9);
}

qreal lineHeight(const QFont &font)
{
    return std::ceil(QFontMetricsF(font).height());
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The short date of the locale with the month's name abbreviated and no weekday
// ("Dec 15, 2026"), built from the locale's long form so the order of day, month and
// year and their separators stay the locale's own.
QString abbreviatedDate(const QDate &date, const QLocale &locale)
{
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

struct BadgeLayout
{
    QRectF capsule;
    QRectF symbol;
    QRectF label;
    QFont font;
    QString text;
};

BadgeLayout layoutBadge(const QRectF &card, const SOPSyncBadge &badge)
{
    BadgeLayout layout;
    const QString symbol = systemSymbolText(badge.symbol);
    const QSizeF symbolSize = RXIcon::glyphSize(symbol, badgeSymbolSize);
    layout.font = OrveloType::face(OrveloFace::PoppinsBold, badgeTextSize);
    const qreal fullWidth = QFontMetricsF(layout.font).horizontalAdvance(badge.text);
    const qreal room = std::max(0.0, card.width() - 2 * badgeInset - 2 * badgePaddingX -
                                         symbolSize.width() - badgeSpacing);
    if (fullWidth > room && fullWidth > 0) {
        const qreal scale = std::max(badgeMinimumScale, room / fullWidth);
        layout.font = OrveloType::face(OrveloFace::PoppinsBold, badgeTextSize * scale);
    }
    const QFontMetricsF metrics(layout.font);
    layout.text = metrics.elidedText(badge.text, Qt::ElideRight, room);
    const qreal labelWidth = std::min(room, std::ceil(metrics.horizontalAdvance(layout.text)));
    const qreal contentHeight = std::max(symbolSize.height(), std::ceil(metrics.height()));
    layout.capsule = QRectF(card.left() + badgeInset, card.top() + badgeInset,
                            2 * badgePaddingX + symbolSize.width() + badgeSpacing + labelWidth,
                            contentHeight + 2 * badgePaddingY);
    layout.symbol = QRectF(layout.capsule.left() + badgePaddingX,
                           layout.capsule.top() + badgePaddingY, symbolSize.width(), contentHeight);
    layout.label = QRectF(layout.symbol.right() + badgeSpacing, layout.symbol.top(), labelWidth,
                          contentHeight);
    return layout;
}

void paintBadge(QPainter &painter, const QRectF &card, const SOPSyncBadge &badge,
                Appearance appearance)
{
    const BadgeLayout layout = layoutBadge(card, badge);
    const qreal radius = layout.capsule.height() / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    // A soft shadow half a point below: rings of falling strength stand in for the blur.
    for (const qreal spread : {1.5, 0.75, 0.0}) {
        painter.setBrush(QColor(0, 0, 0, 24));
        const QRectF ring =
            layout.capsule.translated(0, 0.5).adjusted(-spread, -spread, spread, spread);
        painter.drawRoundedRect(ring, radius + spread, radius + spread);
    }
    painter.setBrush((badge.synced ? OV::green : OV::amber).resolved(appearance));
    painter.setPen(QPen(withAlpha(Qt::white, 0.35), 0.75));
    painter.drawRoundedRect(layout.capsule, radius, radius);
    RXIcon::paintGlyph(painter, layout.symbol, systemSymbolText(badge.symbol), badgeSymbolSize,
                       Qt::white);
    painter.setFont(layout.font);
    painter.setPen(Qt::white);
    painter.drawText(layout.label, Qt::AlignLeft | Qt::AlignVCenter, layout.text);
    painter.restore();
}

void paintSteps(QPainter &painter, const QRectF &card, int stepCount, Appearance appearance)
{
    const QRectF pill = stepsRect(card, stepCount);
    const QPainterPath shape = SketchRect(4).path(pill.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.save();
    painter.fillPath(shape, OV::surface.resolved(appearance));
    painter.strokePath(shape, QPen(OV::lineSoft.resolved(appearance), 1.5));
    painter.setFont(stepsFont());
    painter.setPen(OV::inkSoft.resolved(appearance));
    painter.drawText(pill, Qt::AlignCenter, stepsText(stepCount));
    painter.restore();
}

void paintButton(QPainter &painter, const QRectF &box, RX glyph, bool pressed,
                 Appearance appearance)
{
    painter.save();
    if (pressed)
        painter.setOpacity(0.7);
    const QPainterPath shape = SketchRect(6).path(box.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.fillPath(shape, OV::surface.resolved(appearance));
    painter.strokePath(shape, QPen(OV::lineSoft.resolved(appearance), 1.5));
    RXIcon::paintGlyph(painter, box, glyph.rawValue(), buttonGlyphSize,
                       OV::inkSoft.resolved(appearance));
    painter.restore();
}

void paintSelectionMark(QPainter &painter, const QRectF &card, bool isSelected,
                        Appearance appearance)
{
    const QRectF mark = selectionMarkRect(card);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(OV::surface.resolved(appearance));
    painter.drawEllipse(mark);
    const RX glyph = isSelected ? RX::checkboxCircleFill : RX::checkboxBlank;
    const QColor color = (isSelected ? OV::sky : OV::inkSoft).resolved(appearance);
    RXIcon::paintGlyph(painter, mark, glyph.rawValue(), markGlyphSize, color);
    painter.restore();
}

void paintThumbnail(QPainter &painter, const QRectF &area, const QImage &thumbnail,
                    Appearance appearance)
{
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.fillRect(area, OV::surface3.resolved(appearance));
    if (thumbnail.isNull()) {
        paintPlaceholder(painter, area, appearance);
    } else {
        // Fills the area, aspect kept; the clip crops what overflows.
        const QSizeF filled =
            QSizeF(thumbnail.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(area.center().x() - filled.width() / 2,
                            area.center().y() - filled.height() / 2, filled.width(),
                            filled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail);
    }
    painter.fillRect(
        QRectF(area.left(), area.bottom() - areaRuleHeight, area.width(), areaRuleHeight),
        OV::lineSoft.resolved(appearance));
    painter.restore();
}

void paintTexts(QPainter &painter, const QRectF &card, const TourListEntry &entry,
                Appearance appearance)
{
    const qreal width = std::max(0.0, card.width() - 2 * textLeft);
    const QFont title = titleFont();
    const QFont subtitleFace = subtitleFont();
    const QRectF titleRect(card.left() + textLeft, card.top() + thumbnailHeight + textTop, width,
                           lineHeight(title));
    const QRectF subtitleRect(titleRect.left(), titleRect.bottom() + textSpacing, width,
                              lineHeight(subtitleFace));
    painter.save();
    painter.setFont(title);
    painter.setPen(OV::ink.resolved(appearance));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(title).elidedText(entry.name, Qt::ElideRight, width));
    painter.setFont(subtitleFace);
    painter.setPen(OV::inkFaint.resolved(appearance));
    painter.drawText(
        subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(subtitleFace).elidedText(subtitle(entry), Qt::ElideRight, width));
    painter.restore();
}

} // namespace

SOPSyncBadge syncBadge(const TourListEntry &entry, const SopUploadProgress *progress)
{
    SOPSyncBadge badge;
    badge.synced = countsAsSynced(entry);
    if (const std::optional<QString> uploading =
            progress ? progress->text(entry.id) : std::nullopt) {
        badge.text = *uploading;
        badge.help = QStringLiteral("Uploading to Orvelo");
        badge.symbol = SystemSymbol::arrowUpCircleFill;
    } else if (badge.synced) {
        badge.text = QStringLiteral("Synced");
        badge.help = QStringLiteral("Uploaded to Orvelo");
        badge.symbol = SystemSymbol::checkmarkCircleFill;
    } else if (entry.personalDataCheckPending) {
        badge.text = QStringLiteral("Waiting for the personal-data check");
        badge.help = QStringLiteral(
            "Some screenshots have not been checked for personal data yet, so this SOP "
            "is not uploaded. Open it to run the check.");
        badge.symbol = SystemSymbol::eyeSlashCircleFill;
    } else {
        badge.text = QStringLiteral("Not synced");
        badge.help = linuxWording(QStringLiteral("Saved on this Mac only \u2014 open it and press "
                                                 "\u201CSync to Orvelo\u201D to upload"));
        badge.symbol = SystemSymbol::exclamationmarkCircleFill;
    }
    return badge;
}

bool canDeleteRemote(const TourListEntry &entry, bool signedIn)
{
    return signedIn && entry.odooTourId.has_value() && entry.canDeleteOnServer;
}

QString subtitle(const TourListEntry &entry)
{
    if (!entry.summary.isEmpty())
        return entry.summary;
    const QLocale locale;
    const QDateTime local = entry.lastModifiedAt.toLocalTime();
    const QString date = abbreviatedDate(local.date(), locale);
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // Qt knows no joining word per language; English reads "Dec 15, 2026 at 9:33 AM".
    const QString joiner =
        locale.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(", ");
    return date + joiner + time;
}

QString toolTip(const TourListEntry &entry, bool selectionMode, bool isSelected)
{
    const QString quoted = u'\u201C' + entry.name + u'\u201D';
    if (!selectionMode)
        return QStringLiteral("Open ") + quoted;
    return (isSelected ? QStringLiteral("Deselect ") : QStringLiteral("Select ")) + quoted;
}

QString stepsText(int stepCount)
{
    return countedNoun(stepCount, u"step");
}

int height()
{
    return int(thumbnailHeight + textTop + lineHeight(titleFont()) + textSpacing +
               lineHeight(subtitleFont()) + textBottom);
}

const QList<ButtonInfo> &buttons()
{
    static const QList<ButtonInfo> specs = {
        {Button::edit, RX::pencil, QStringLiteral("Edit SOP")},
        {Button::reveal, RX::folderAdd, linuxWording(QStringLiteral("Reveal in Finder"))},
        {Button::remove, RX::deleteBin, QStringLiteral("Delete SOP")},
    };
    return specs;
}

QRectF buttonRect(const QRectF &card, Button button)
{
    const int fromRight = int(buttons().size()) - 1 - int(button);
    const qreal right = card.right() - buttonInset - fromRight * (buttonSize + buttonSpacing);
    return {right - buttonSize, card.top() + buttonInset, buttonSize, buttonSize};
}

QRectF selectionMarkRect(const QRectF &card)
{
    const qreal side = markGlyphSize + 2 * markPadding;
    return {card.right() - markInset - side, card.top() + markInset, side, side};
}

QRectF badgeRect(const QRectF &card, const SOPSyncBadge &badge)
{
    return layoutBadge(card, badge).capsule;
}

QRectF stepsRect(const QRectF &card, int stepCount)
{
    const QFontMetricsF metrics(stepsFont());
    const QSizeF size(std::ceil(metrics.horizontalAdvance(stepsText(stepCount))) +
                          2 * stepsPaddingX,
                      std::ceil(metrics.height()) + 2 * stepsPaddingY);
    return {card.right() - stepsInset - size.width(),
            card.top() + thumbnailHeight - stepsInset - size.height(), size.width(), size.height()};
}

bool showsButtons(const Look &look)
{
    return look.hovered && !look.selectionMode;
}

std::optional<Button> buttonAt(const QRectF &card, const QPointF &point, const Look &look)
{
    if (!showsButtons(look))
        return std::nullopt;
    for (const ButtonInfo &info : buttons()) {
        if (buttonRect(card, info.button).contains(point))
            return info.button;
    }
    return std::nullopt;
}

void paint(QPainter &painter, const QRectF &card, const TourListEntry &entry, const Look &look)
{
    const Appearance appearance = look.appearance;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPainterPath shape = SketchRect(cornerRadius).path(card);
    painter.fillPath(shape, look.isSelected ? withAlpha(OV::sky.resolved(appearance), 0.08)
                                            : OV::surface.resolved(appearance));
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    paintThumbnail(painter, QRectF(card.left(), card.top(), card.width(), thumbnailHeight),
                   look.thumbnail, appearance);
    if (showsButtons(look)) {
        for (const ButtonInfo &info : buttons())
            paintButton(painter, buttonRect(card, info.button), info.glyph,
                        look.pressed == info.button, appearance);
    }
    if (look.selectionMode)
        paintSelectionMark(painter, card, look.isSelected, appearance);
    paintBadge(painter, card, look.badge, appearance);
    paintSteps(painter, card, entry.stepCount, appearance);
    paintTexts(painter, card, entry, appearance);
    painter.restore();

    // The border is drawn inside the card so that neighbouring cells never cover it.
    const qreal border = look.isSelected ? 2.5 : 2;
    const QColor borderColor =
        (look.isSelected || look.hovered ? OV::sky : OV::lineSoft).resolved(appearance);
    const qreal inset = border / 2;
    painter.strokePath(SketchRect(cornerRadius).path(card.adjusted(inset, inset, -inset, -inset)),
                       QPen(borderColor, border));
    painter.restore();
}

void paintPlaceholder(QPainter &painter, const QRectF &area, Appearance appearance)
{
    constexpr qreal titleBarHeight = 13;
    constexpr qreal dotSize = 5;
    constexpr qreal dotSpacing = 3;
    constexpr qreal dotsLeft = 6;
    constexpr qreal contentPadding = 9;
    constexpr qreal barHeight = 6;
    constexpr qreal barMinimumWidth = 8;
    constexpr qreal barSpacing = 5;
    constexpr qreal barShares[] = {0.42, 0.68, 0.92, 0.52};

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.fillRect(area, Qt::white);
    const QColor navy = OV::navy.resolved(appearance);
    painter.fillRect(QRectF(area.left(), area.top(), area.width(), titleBarHeight), navy);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.45));
    for (int i = 0; i < 3; ++i) {
        const qreal x = area.left() + dotsLeft + i * (dotSize + dotSpacing);
        painter.drawEllipse(
            QRectF(x, area.top() + (titleBarHeight - dotSize) / 2, dotSize, dotSize));
    }

    const qreal width = area.width();
    const qreal sidebarWidth = width * 0.26;
    const qreal bodyTop = area.top() + titleBarHeight;
    const qreal bodyHeight = std::max(0.0, area.height() - titleBarHeight);
    painter.fillRect(QRectF(area.left(), bodyTop, sidebarWidth, bodyHeight), withAlpha(navy, 0.07));
    painter.fillRect(QRectF(area.left() + sidebarWidth - 1, bodyTop, 1, bodyHeight),
                     OV::lineSoft.resolved(appearance));

    const qreal column = std::max(0.0, width - sidebarWidth - 2 * contentPadding);
    qreal y = bodyTop + contentPadding;
    for (size_t i = 0; i < std::size(barShares); ++i) {
        const QRectF bar(area.left() + sidebarWidth + contentPadding, y,
                         std::max(barMinimumWidth, column * barShares[i]), barHeight);
        const QColor color = i == 0 ? withAlpha(OV::sky.resolved(appearance), 0.55)
                                    : OV::lineSoft.resolved(appearance);
        painter.fillPath(SketchRect(3).path(bar), color);
        y += barHeight + barSpacing;
    }
    painter.restore();
}

} // namespace SOPCard
