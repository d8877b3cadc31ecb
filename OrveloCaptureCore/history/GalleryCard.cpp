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
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

using namespace GalleryCardParts;

namespace {

const QString documentType = QStringLiteral("orvcap");

} // namespace

GalleryCard::GalleryCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket, Actions actions,
                         QWidget *parent)
    : GalleryCardBase(parent), m_entry(entry), m_bucket(bucket), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("galleryCard"));
    setAccessibleName(entry.sourceDescription);

    m_tile = new ThumbnailTile(entry.thumbnailPath, entry.previewVersion,
                               new RXIcon(RX::image2, 34, OV::inkFaint), this);
    m_flag = new FlagBadge(QStringLiteral("\u25C6"), OV::navy, this);
    m_flag->setToolTip(QStringLiteral("Re-editable .orvcap"));

    m_chipRow = new QWidget(this);
    const struct
    {
        RX icon;
        QString tooltip;
        std::function<void()> GalleryCard::Actions::*action;
    } chips[] = {
        {RX::folderAdd, linuxWording(QStringLiteral("Reveal in Finder")), &Actions::onReveal},
        {RX::fileCopy, QStringLiteral("Copy to clipboard"), &Actions::onCopy},
        {RX::deleteBin, QStringLiteral("Delete"), &Actions::onDelete},
    };
    int x = 0;
    for (const auto &chip : chips) {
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

    const QFont tagFont = OrveloType::face(OrveloFace::CutiveMono, 9);
    m_typeTag = new Tag(QStringLiteral(".") + documentType,
                        {tagFont, OV::navy, std::nullopt, OVDynamicColor(QColor(Qt::white)), 5, 1}, this);
    m_typeLabel = new Tag(documentType.toUpper(), {tagFont, OV::surface, OV::lineSoft, OV::inkSoft, 4, 1}, this);
    m_dragHandle = new DragHandle(linuxWording(QStringLiteral("Drag into Finder, Slack, Mail\u2026")),
                                  [this] { startDrag(); }, this);

    const QString name = entry.sourceDescription;
    m_titleLine = new TextLine(titleFor(name), OrveloType::face(OrveloFace::PoppinsSemiBold, 12.5), OV::ink, this);
    m_titleLine->setToolTip(name);
    m_timeLine = new TextLine(GalleryDateBuckets::timeLabel(bucket, entry.timestamp),
                              OrveloType::face(OrveloFace::PoppinsRegular, 11), OV::inkFaint, this);
    m_frame = new Frame([this] { return borderColor(); }, this);
    setSizingParts(m_tile, m_titleLine, m_timeLine);

    m_chipRow->hide();
    m_dragHandle->hide();
    clickableCursor(this);
}

GalleryCard::~GalleryCard() = default;

QString GalleryCard::titleFor(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(Screenshot|Screen Recording|Recording)[-_ ]\\d{4}-\\d{2}-\\d{2}.*$"));
    if (!pattern.isValid())
        return name;
    const QRegularExpressionMatch match = pattern.match(name);
    if (match.hasMatch() && match.capturedStart(1) >= 0)
        return match.captured(1);
    return name;
}

QString GalleryCard::title() const
{
    return m_titleLine->text();
}

QString GalleryCard::timeText() const
{
    return m_timeLine->text();
}

void GalleryCard::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_chipRow->setVisible(hovered);
    m_dragHandle->setVisible(hovered);
    m_typeLabel->setVisible(!hovered);
    m_frame->update();
}

QColor GalleryCard::borderColor() const
{
    return (m_hovered ? OV::sky : OV::lineSoft).resolved(this);
}

void GalleryCard::layoutParts()
{
    const int areaHeight = thumbnailHeight();
    m_tile->setGeometry(0, 0, width(), areaHeight);
    // The picture follows the card's rounded top corners.
    m_tile->setClipPath(SketchRect(cornerRadius).path(QRectF(0, 0, width(), height())));
    m_flag->move(flagInset, flagInset);
    m_chipRow->move(width() - chipInset - m_chipRow->width(), chipInset);

    const int rowCentre = areaHeight - bottomInset - chipSize / 2;
    m_typeTag->move(bottomInset, rowCentre - m_typeTag->height() / 2);
    m_typeLabel->move(width() - bottomInset - m_typeLabel->width(), rowCentre - m_typeLabel->height() / 2);
    m_dragHandle->move(width() - bottomInset - m_dragHandle->width(), rowCentre - chipSize / 2);

    placeCaption(m_titleLine, m_timeLine, width(), areaHeight);
    m_frame->setGeometry(rect());
    m_frame->raise();
}

void GalleryCard::clicked()
{
    if (m_actions.onOpenEditor)
        m_actions.onOpenEditor();
}

QMenu *GalleryCard::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<GalleryCard> self(this);
    const auto run = [self](std::function<void()> Actions::*member) {
        return [self, member] {
            if (self && self->m_actions.*member)
                (self->m_actions.*member)();
        };
    };
    menu->addAction(QStringLiteral("Annotate"), run(&Actions::onOpenEditor));
    menu->addAction(QStringLiteral("Copy"), run(&Actions::onCopy));
    menu->addAction(linuxWording(QStringLiteral("Reveal in Finder")), run(&Actions::onReveal));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete"), run(&Actions::onDelete));
    return menu;
}

QImage GalleryCard::dragPreview(const QString &thumbnailPath)
{
    return GalleryCardParts::dragPreview(thumbnailPath);
}

QMimeData *GalleryCard::dragData(const QString &fullImagePath)
{
    auto *data = new QMimeData;
    if (QFileInfo(fullImagePath).isFile())
        data->setUrls({QUrl::fromLocalFile(fullImagePath)});
    return data;
}

void GalleryCard::startDrag()
{
    QMimeData *data = dragData(m_entry.fullImagePath);
    const QImage preview = dragPreview(m_entry.thumbnailPath);
    if (m_runDrag) {
        m_runDrag(data, preview);
        return;
    }
    runDrag(this, data, preview);
}
