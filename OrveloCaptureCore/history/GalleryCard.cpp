#include "history/GalleryCard.h"

#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

namespace {

const QString documentType = QStringLiteral("orvcap");

} // namespace

GalleryCard::GalleryCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket,
                         Actions actions, QWidget *parent)
    : GalleryCardBase(bucket, parent), m_entry(entry), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("galleryCard"));
    Parts parts;
    parts.name = entry.sourceDescription;
    parts.timestamp = entry.timestamp;
    parts.thumbnailPath = entry.thumbnailPath;
    parts.previewVersion = entry.previewVersion;
    parts.placeholderIcon = RX::image2;
    parts.placeholderSize = 34;
    parts.badgeGlyph = QStringLiteral("\u25C6");
    parts.badgeTint = OV::navy;
    parts.badgeTooltip = QStringLiteral("Re-editable .orvcap");
    parts.chips = {
        {RX::folderAdd, linuxWording(QStringLiteral("Reveal in Finder")), m_actions.onReveal},
        {RX::fileCopy, QStringLiteral("Copy to clipboard"), m_actions.onCopy},
        {RX::deleteBin, QStringLiteral("Delete"), m_actions.onDelete},
    };
    parts.cornerPill = Pill{QStringLiteral(".") + documentType,
                            {OrveloType::face(OrveloFace::CutiveMono, 9), OV::navy, std::nullopt,
                             OVDynamicColor(QColor(Qt::white)), 5, 1}};
    parts.typeText = documentType.toUpper();
    parts.dragTooltip = linuxWording(QStringLiteral("Drag into Finder, Slack, Mail\u2026"));
    parts.dragFile = entry.fullImagePath;
    build(parts);
}

GalleryCard::~GalleryCard() = default;

void GalleryCard::clicked()
{
    if (m_actions.onOpenEditor)
        m_actions.onOpenEditor();
}

QList<GalleryCardBase::MenuItem> GalleryCard::menuItems() const
{
    return {
        {QStringLiteral("Annotate"), m_actions.onOpenEditor},
        {QStringLiteral("Copy"), m_actions.onCopy},
        {linuxWording(QStringLiteral("Reveal in Finder")), m_actions.onReveal},
        {},
        {QStringLiteral("Delete"), m_actions.onDelete},
    };
}
