#include "screenrecording/RecordingCard.h"

#include "history/GalleryCard.h"
#include "history/ThumbnailTile.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

using namespace GalleryCardParts;

namespace {

constexpr int playDiameter = 40;

const QString trimmedGlyph = QStringLiteral("\u2702");
const QString untrimmedGlyph = QStringLiteral("\u25CF");

// The round play button in the middle of the thumbnail: a white triangle in a dark
// disc outlined in white, darker while the card is hovered. Only the disc is the button.
class PlayButton : public QAbstractButton
{
public:
    explicit PlayButton(QWidget *parent) : QAbstractButton(parent)
    {
        setToolTip(QStringLiteral("Play"));
        setAccessibleName(toolTip());
        setFixedSize(playDiameter, playDiameter);
        setFocusPolicy(Qt::NoFocus);
        clickableCursor(this);
    }
    void setDarkened(bool darkened)
    {
        m_darkened = darkened;
        update();
    }
    bool isDarkened() const { return m_darkened; }

protected:
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF offset = QPointF(pos) - QRectF(rect()).center();
        return offset.x() * offset.x() + offset.y() * offset.y() <=
               (playDiameter / 2.0) * (playDiameter / 2.0);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setBrush(QColor(0, 0, 0, m_darkened ? 166 : 115));
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
        painter.drawEllipse(disc);
        // A filled triangle about 15 points tall, nudged right so it looks centred.
        const QPointF centre = disc.center() + QPointF(1.5, 0);
        QPainterPath triangle;
        triangle.moveTo(centre + QPointF(-5, -7.5));
        triangle.lineTo(centre + QPointF(8, 0));
        triangle.lineTo(centre + QPointF(-5, 7.5));
        triangle.closeSubpath();
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::white);
        painter.drawPath(triangle);
    }

private:
    bool m_darkened = false;
};

} // namespace

RecordingCard::RecordingCard(const RecordingHistoryEntry &entry, GalleryDateBucket bucket,
                             Actions actions, QWidget *parent)
    : GalleryCardBase(parent), m_entry(entry), m_bucket(bucket), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("recordingCard"));
    setAccessibleName(entry.name);

    m_tile = new ThumbnailTile(entry.thumbnailPath, entry.previewVersion,
                               new RXIcon(RX::play, 30, OV::inkFaint), this);
    m_play = new PlayButton(this);
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onPlay)
            m_actions.onPlay();
    });
    m_flag = entry.isTrimmed ? new FlagBadge(trimmedGlyph, OV::sky, this)
                             : new FlagBadge(untrimmedGlyph, OV::orange, this);

    m_chipRow = new QWidget(this);
    const struct
    {
        RX icon;
        QString tooltip;
        std::function<void()> Actions::*action;
    } chips[] = {
        {RX::scissors, QStringLiteral("Trim"), &Actions::onTrim},
        {RX::folderAdd, linuxWording(QStringLiteral("Reveal in Finder")), &Actions::onReveal},
        {RX::deleteBin, QStringLiteral("Delete"), &Actions::onDelete},
    };
    int x = 0;
    for (const auto &chip : chips) {
        if (chip.action == &Actions::onTrim && !canTrim())
            continue;
        auto *button = new Chip(chip.icon, chip.tooltip, m_chipRow);
        button->move(x, 0);
        x += chipSize + chipSpacing;
        const auto member = chip.action;
        connect(button, &QAbstractButton::clicked, this, [this, member] {
            if (const auto &action = m_actions.*member)
                action();
        });
        m_chips.append(button);
    }
    m_chipRow->setFixedSize(x - chipSpacing, chipSize);

    if (entry.duration > 0) {
        m_duration = new Tag(entry.durationLabel(),
                             {OrveloType::face(OrveloFace::CutiveMono, 10),
                              OVDynamicColor(QColor(0, 0, 0, 184)), std::nullopt,
                              OVDynamicColor(QColor(Qt::white)), 6, 1},
                             this);
    }
    m_typePill = new Tag(
        entry.mediaType.toUpper(),
        {OrveloType::face(OrveloFace::CutiveMono, 9), OV::surface, OV::lineSoft, OV::inkSoft, 4, 1},
        this);
    m_dragHandle = new DragHandle(
        QStringLiteral("Drag out\u2026"), [this] { startDrag(); }, this);

    m_titleLine = new TextLine(GalleryCard::titleFor(entry.name),
                               OrveloType::face(OrveloFace::PoppinsSemiBold, 12.5), OV::ink, this);
    m_titleLine->setToolTip(entry.name);
    m_timeLine = new TextLine(GalleryDateBuckets::timeLabel(bucket, entry.timestamp),
                              OrveloType::face(OrveloFace::PoppinsRegular, 11), OV::inkFaint, this);
    m_frame = new Frame([this] { return borderColor(); }, this);
    setSizingParts(m_tile, m_titleLine, m_timeLine);

    m_chipRow->hide();
    m_dragHandle->hide();
    clickableCursor(this);
}

RecordingCard::~RecordingCard() = default;

QString RecordingCard::title() const
{
    return m_titleLine->text();
}

QString RecordingCard::timeText() const
{
    return m_timeLine->text();
}

QString RecordingCard::badgeGlyph() const
{
    return m_flag->glyph();
}

QColor RecordingCard::badgeColor() const
{
    return m_flag->tint().resolved(this);
}

QString RecordingCard::durationText() const
{
    return m_duration ? m_duration->text() : QString();
}

QString RecordingCard::typeText() const
{
    return m_typePill->text();
}

void RecordingCard::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    static_cast<PlayButton *>(m_play)->setDarkened(hovered);
    m_chipRow->setVisible(hovered);
    m_dragHandle->setVisible(hovered);
    m_typePill->setVisible(!hovered);
    m_frame->update();
}

QColor RecordingCard::borderColor() const
{
    return (m_hovered ? OV::sky : OV::lineSoft).resolved(this);
}

void RecordingCard::layoutParts()
{
    const int areaHeight = thumbnailHeight();
    m_tile->setGeometry(0, 0, width(), areaHeight);
    // The picture follows the card's rounded top corners.
    m_tile->setClipPath(SketchRect(cornerRadius).path(QRectF(0, 0, width(), height())));
    m_play->move((width() - m_play->width()) / 2, (areaHeight - m_play->height()) / 2);
    m_flag->move(flagInset, flagInset);
    m_chipRow->move(width() - chipInset - m_chipRow->width(), chipInset);

    // The bottom row keeps one centre line whether the type or the taller handle shows.
    const int rowCentre = areaHeight - bottomInset - chipSize / 2;
    if (m_duration)
        m_duration->move(bottomInset, rowCentre - m_duration->height() / 2);
    m_typePill->move(width() - bottomInset - m_typePill->width(),
                     rowCentre - m_typePill->height() / 2);
    m_dragHandle->move(width() - bottomInset - m_dragHandle->width(), rowCentre - chipSize / 2);

    placeCaption(m_titleLine, m_timeLine, width(), areaHeight);
    m_frame->setGeometry(rect());
    m_frame->raise();
}

void RecordingCard::clicked()
{
    const auto &action = canTrim() ? m_actions.onTrim : m_actions.onPlay;
    if (action)
        action();
}

QMenu *RecordingCard::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<RecordingCard> self(this);
    const auto run = [self](std::function<void()> Actions::*member) {
        return [self, member] {
            if (self && self->m_actions.*member)
                (self->m_actions.*member)();
        };
    };
    if (canTrim())
        menu->addAction(QStringLiteral("Trim\u2026"), run(&Actions::onTrim));
    menu->addAction(QStringLiteral("Play"), run(&Actions::onPlay));
    menu->addAction(linuxWording(QStringLiteral("Reveal in Finder")), run(&Actions::onReveal));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), run(&Actions::onDelete));
    return menu;
}

QMimeData *RecordingCard::dragData(const QString &mediaPath)
{
    auto *data = new QMimeData;
    if (QFileInfo(mediaPath).isFile())
        data->setUrls({QUrl::fromLocalFile(mediaPath)});
    return data;
}

void RecordingCard::startDrag()
{
    QMimeData *data = dragData(m_entry.mediaPath);
    const QImage preview = dragPreview(m_entry.thumbnailPath);
    if (m_runDrag) {
        m_runDrag(data, preview);
        return;
    }
    runDrag(this, data, preview);
}
