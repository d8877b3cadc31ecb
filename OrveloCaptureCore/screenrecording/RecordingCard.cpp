#include "screenrecording/RecordingCard.h"

#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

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
    : GalleryCardBase(bucket, parent), m_entry(entry), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("recordingCard"));
    Parts parts;
    parts.name = entry.name;
    parts.timestamp = entry.timestamp;
    parts.thumbnailPath = entry.thumbnailPath;
    parts.previewVersion = entry.previewVersion;
    parts.placeholderIcon = RX::play;
    parts.placeholderSize = 30;
    parts.badgeGlyph = entry.isTrimmed ? trimmedGlyph : untrimmedGlyph;
    parts.badgeTint = entry.isTrimmed ? OV::sky : OV::orange;
    parts.chips = {
        {RX::folderAdd, linuxWording(QStringLiteral("Reveal in Finder")), m_actions.onReveal},
        {RX::deleteBin, QStringLiteral("Delete"), m_actions.onDelete},
    };
    if (canTrim())
        parts.chips.prepend({RX::scissors, QStringLiteral("Trim"), m_actions.onTrim});
    if (entry.duration > 0) {
        parts.cornerPill = Pill{entry.durationLabel(),
                                {OrveloType::face(OrveloFace::CutiveMono, 10),
                                 OVDynamicColor(QColor(0, 0, 0, 184)), std::nullopt,
                                 OVDynamicColor(QColor(Qt::white)), 6, 1}};
    }
    parts.typeText = entry.mediaType.toUpper();
    parts.dragTooltip = QStringLiteral("Drag out\u2026");
    parts.dragFile = entry.mediaPath;
    build(parts);

    m_play = new PlayButton(this);
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onPlay)
            m_actions.onPlay();
    });
}

RecordingCard::~RecordingCard() = default;

QString RecordingCard::badgeGlyph() const
{
    return badge()->glyph();
}

QColor RecordingCard::badgeColor() const
{
    return badge()->tint().resolved(this);
}

QString RecordingCard::durationText() const
{
    return cornerPill() ? cornerPill()->text() : QString();
}

void RecordingCard::hoverShown(bool hovered)
{
    static_cast<PlayButton *>(m_play)->setDarkened(hovered);
}

void RecordingCard::layoutOwnParts(int areaHeight)
{
    m_play->move((width() - m_play->width()) / 2, (areaHeight - m_play->height()) / 2);
}

void RecordingCard::clicked()
{
    const auto &action = canTrim() ? m_actions.onTrim : m_actions.onPlay;
    if (action)
        action();
}

QList<GalleryCardBase::MenuItem> RecordingCard::menuItems() const
{
    QList<MenuItem> items{
        {QStringLiteral("Play"), m_actions.onPlay},
        {linuxWording(QStringLiteral("Reveal in Finder")), m_actions.onReveal},
        {},
        {QStringLiteral("Delete"), m_actions.onDelete},
    };
    if (canTrim())
        items.prepend({QStringLiteral("Trim\u2026"), m_actions.onTrim});
    return items;
}
