#include "history/GalleryCardBase.h"

#include "history/ThumbnailTile.h"
#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

using namespace GalleryCardParts;

GalleryCardBase::GalleryCardBase(GalleryDateBucket bucket, QWidget *parent)
    : QWidget(parent), m_bucket(bucket)
{
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

GalleryCardBase::~GalleryCardBase() = default;

void GalleryCardBase::build(const Parts &parts)
{
    setAccessibleName(parts.name);
    m_dragFile = parts.dragFile;
    m_thumbnailPath = parts.thumbnailPath;

    m_tile = new ThumbnailTile(
        parts.thumbnailPath, parts.previewVersion,
        new RXIcon(parts.placeholderIcon, parts.placeholderSize, OV::inkFaint), this);
    m_flag = new FlagBadge(parts.badgeGlyph, parts.badgeTint, this);
    if (!parts.badgeTooltip.isEmpty())
        m_flag->setToolTip(parts.badgeTooltip);

    m_chipRow = new QWidget(this);
    int x = 0;
    for (const ChipAction &chip : parts.chips) {
        auto *button = new GalleryCardParts::Chip(chip.icon, chip.tooltip, m_chipRow);
        button->move(x, 0);
        x += chipSize + chipSpacing;
        connect(button, &QAbstractButton::clicked, this, [action = chip.action] {
            if (action)
                action();
        });
        m_chips.append(button);
    }
    m_chipRow->setFixedSize(std::max(0, x - chipSpacing), chipSize);

    if (parts.cornerPill)
        m_cornerPill = new Tag(parts.cornerPill->text, parts.cornerPill->look, this);
    m_typePill = new Tag(
        parts.typeText,
        {OrveloType::face(OrveloFace::CutiveMono, 9), OV::surface, OV::lineSoft, OV::inkSoft, 4, 1},
        this);
    m_dragHandle = new DragHandle(
        parts.dragTooltip, [this] { startDrag(); }, this);

    m_titleLine = new TextLine(titleFor(parts.name),
                               OrveloType::face(OrveloFace::PoppinsSemiBold, 12.5), OV::ink, this);
    m_titleLine->setToolTip(parts.name);
    m_timeLine = new TextLine(GalleryDateBuckets::timeLabel(m_bucket, parts.timestamp),
                              OrveloType::face(OrveloFace::PoppinsRegular, 11), OV::inkFaint, this);
    m_frame = new Frame([this] { return borderColor(); }, this);

    m_chipRow->hide();
    m_dragHandle->hide();
    clickableCursor(this);
}

QString GalleryCardBase::titleFor(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(Screenshot|Screen Recording|Recording)[-_ ]\\d{4}-\\d{2}-\\d{2}.*$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (match.hasMatch() && match.capturedStart(1) >= 0)
        return match.captured(1);
    return name;
}

QMimeData *GalleryCardBase::dragData(const QString &path)
{
    auto *data = new QMimeData;
    if (QFileInfo(path).isFile())
        data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

QString GalleryCardBase::title() const
{
    return m_titleLine->text();
}

QString GalleryCardBase::timeText() const
{
    return m_timeLine->text();
}

QString GalleryCardBase::typeText() const
{
    return m_typePill->text();
}

void GalleryCardBase::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_chipRow->setVisible(hovered);
    m_dragHandle->setVisible(hovered);
    m_typePill->setVisible(!hovered);
    hoverShown(hovered);
    m_frame->update();
}

QColor GalleryCardBase::borderColor() const
{
    return (m_hovered ? OV::sky : OV::lineSoft).resolved(this);
}

QMenu *GalleryCardBase::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<GalleryCardBase> self(this);
    for (const MenuItem &item : menuItems()) {
        if (item.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(item.text, [self, action = item.action] {
            if (self && action)
                action();
        });
    }
    return menu;
}

int GalleryCardBase::thumbnailHeight() const
{
    return m_tile ? m_tile->heightForWidth(width()) : 0;
}

int GalleryCardBase::heightForWidth(int width) const
{
    if (!m_tile)
        return 0;
    return m_tile->heightForWidth(width) + captionHeight(m_titleLine, m_timeLine);
}

QSize GalleryCardBase::sizeHint() const
{
    return {220, heightForWidth(220)};
}

QSize GalleryCardBase::minimumSizeHint() const
{
    return {160, heightForWidth(160)};
}

void GalleryCardBase::layoutParts()
{
    if (!m_tile)
        return;
    const int areaHeight = thumbnailHeight();
    m_tile->setGeometry(0, 0, width(), areaHeight);
    // The picture follows the card's rounded top corners.
    m_tile->setClipPath(SketchRect(cornerRadius).path(QRectF(0, 0, width(), height())));
    m_flag->move(flagInset, flagInset);
    m_chipRow->move(width() - chipInset - m_chipRow->width(), chipInset);

    // The bottom row keeps one centre line whether the type or the taller handle shows.
    const int rowCentre = areaHeight - bottomInset - chipSize / 2;
    if (m_cornerPill)
        m_cornerPill->move(bottomInset, rowCentre - m_cornerPill->height() / 2);
    m_typePill->move(width() - bottomInset - m_typePill->width(),
                     rowCentre - m_typePill->height() / 2);
    m_dragHandle->move(width() - bottomInset - m_dragHandle->width(), rowCentre - chipSize / 2);
    layoutOwnParts(areaHeight);

    placeCaption(m_titleLine, m_timeLine, width(), areaHeight);
    m_frame->setGeometry(rect());
    m_frame->raise();
}

void GalleryCardBase::startDrag()
{
    QMimeData *data = dragData(m_dragFile);
    const QImage preview = dragPreview(m_thumbnailPath);
    if (m_runDrag) {
        m_runDrag(data, preview);
        return;
    }
    runDrag(this, data, preview);
}

bool GalleryCardBase::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void GalleryCardBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCardBackground(painter, this, thumbnailHeight());
}

void GalleryCardBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void GalleryCardBase::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void GalleryCardBase::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

void GalleryCardBase::mousePressEvent(QMouseEvent *event)
{
    m_clicks.press(event);
}

void GalleryCardBase::mouseMoveEvent(QMouseEvent *event)
{
    m_clicks.move(event);
}

void GalleryCardBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_clicks.release(event, size()))
        clicked();
}

void GalleryCardBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_clicks.doubleClick(event);
}

void GalleryCardBase::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
