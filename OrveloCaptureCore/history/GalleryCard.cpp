#include "history/GalleryCard.h"

#include "history/ThumbnailTile.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

constexpr int flagInset = 7;
constexpr int chipInset = 6;
constexpr int chipSpacing = 5;
constexpr int chipSize = 25;
constexpr int bottomInset = 7;
constexpr qreal areaRuleHeight = 1.5;
constexpr int textLeft = 9;
constexpr int textTop = 7;
constexpr int textBottom = 8;
constexpr int textSpacing = 1;
constexpr QSize previewSize{150, 94};

const QString documentType = QStringLiteral("orvcap");

// One line of text in a font and a colour token, cut with an ellipsis when too long.
class TextLine : public QWidget
{
public:
    TextLine(const QString &text, const QFont &font, OVDynamicColor color, QWidget *parent)
        : QWidget(parent), m_text(text), m_font(font), m_color(color)
    {
        setAccessibleName(text);
    }
    QString text() const { return m_text; }
    int lineHeight() const { return int(std::ceil(QFontMetricsF(m_font).height())); }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(m_font);
        painter.setPen(m_color.resolved(this));
        const QFontMetricsF metrics(m_font);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    QFont m_font;
    OVDynamicColor m_color;
};

// The re-editable badge: a white diamond on a navy capsule with a soft shadow.
class FlagBadge : public QWidget
{
public:
    explicit FlagBadge(QWidget *parent) : QWidget(parent), m_font(OrveloType::system(11))
    {
        setToolTip(QStringLiteral("Re-editable .orvcap"));
        const QFontMetricsF metrics(m_font);
        const int width = std::max(19, int(std::ceil(metrics.horizontalAdvance(glyph()) + 6)));
        // Room below for the shadow.
        setFixedSize(width, 19 + 2);
    }
    static QString glyph() { return QStringLiteral("\u25C6"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(0, 0, width(), 19);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 64));
        painter.drawRoundedRect(capsule.translated(0, 1).adjusted(0, 0, 0, 0.5), 9.5, 9.5);
        painter.setBrush(OV::navy.resolved(this));
        painter.drawRoundedRect(capsule, 9.5, 9.5);
        painter.setFont(m_font);
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter, glyph());
    }

private:
    QFont m_font;
};

// A small monospaced tag: the ".orvcap" tag on navy, or the upper-case type label on
// the surface with an outline.
class Tag : public QWidget
{
public:
    Tag(const QString &text, OVDynamicColor fill, std::optional<OVDynamicColor> stroke, QColor ink,
        std::optional<OVDynamicColor> inkToken, int horizontalPadding, QWidget *parent)
        : QWidget(parent), m_text(text), m_fill(fill), m_stroke(stroke), m_ink(ink), m_inkToken(inkToken),
          m_font(OrveloType::face(OrveloFace::CutiveMono, 9))
    {
        setAccessibleName(text);
        const QFontMetricsF metrics(m_font);
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(text) + 2 * horizontalPadding)),
                     int(std::ceil(metrics.height() + 2)));
    }
    QString text() const { return m_text; }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const QPainterPath shape = SketchRect(4).path(box);
        painter.fillPath(shape, m_fill.resolved(this));
        if (m_stroke)
            painter.strokePath(shape, QPen(m_stroke->resolved(this), 1.5));
        painter.setFont(m_font);
        painter.setPen(m_inkToken ? m_inkToken->resolved(this) : m_ink);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    OVDynamicColor m_fill;
    std::optional<OVDynamicColor> m_stroke;
    QColor m_ink;
    std::optional<OVDynamicColor> m_inkToken;
    QFont m_font;
};

// The look of an action chip: the glyph in soft ink on the surface, in a 25-point
// rounded square with an outline.
void paintChip(QPainter &painter, const QRectF &box, RX icon, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = box.adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = SketchRect(6).path(inner);
    painter.fillPath(shape, OV::surface.resolved(appearance));
    painter.strokePath(shape, QPen(OV::lineSoft.resolved(appearance), 1.5));
    RXIcon::paintGlyph(painter, box, icon.rawValue(), 13, OV::inkSoft.resolved(appearance));
    painter.restore();
}

class Chip : public QAbstractButton
{
public:
    Chip(RX icon, const QString &tooltip, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setFixedSize(chipSize, chipSize);
        setFocusPolicy(Qt::NoFocus);
        clickableCursor(this);
    }
    RX icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown())
            painter.setOpacity(0.7);
        paintChip(painter, rect(), m_icon, appearanceOf(this));
    }

private:
    RX m_icon;
};

} // namespace

// The border over everything, children included, as the card's outline is drawn last.
class GalleryCard::Frame : public QWidget
{
public:
    explicit Frame(GalleryCard *card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.strokePath(SketchRect(cornerRadius).path(box), QPen(m_card->borderColor(), 2));
    }

private:
    GalleryCard *m_card;
};

// The drag-out handle: the chip look with an open hand; only it starts a drag.
class GalleryCard::DragHandle : public QWidget
{
public:
    explicit DragHandle(GalleryCard *card) : QWidget(card), m_card(card)
    {
        setToolTip(linuxWording(QStringLiteral("Drag into Finder, Slack, Mail\u2026")));
        setAccessibleName(toolTip());
        setFixedSize(chipSize, chipSize);
        setHoverCursor(this, Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintChip(painter, rect(), RX::dragMove, appearanceOf(this));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
            return;
        if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressAt.reset();
        m_card->startDrag();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A press on the handle that does not become a drag does nothing.
        m_pressAt.reset();
        event->accept();
    }

private:
    GalleryCard *m_card;
    std::optional<QPoint> m_pressAt;
};

GalleryCard::GalleryCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket, Actions actions,
                         QWidget *parent)
    : QWidget(parent), m_entry(entry), m_bucket(bucket), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("galleryCard"));
    setAccessibleName(entry.sourceDescription);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_tile = new ThumbnailTile(entry.thumbnailPath, entry.previewVersion,
                               new RXIcon(RX::image2, 34, OV::inkFaint), this);
    m_flag = new FlagBadge(this);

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

    m_typeTag = new Tag(QStringLiteral(".") + documentType, OV::navy, std::nullopt, Qt::white, std::nullopt, 5,
                        this);
    m_typeLabel = new Tag(documentType.toUpper(), OV::surface, OV::lineSoft, QColor(), OV::inkSoft, 4, this);
    m_dragHandle = new DragHandle(this);

    const QString name = entry.sourceDescription;
    m_titleLine = new TextLine(titleFor(name), OrveloType::face(OrveloFace::PoppinsSemiBold, 12.5), OV::ink, this);
    m_titleLine->setToolTip(name);
    m_timeLine = new TextLine(GalleryDateBuckets::timeLabel(bucket, entry.timestamp),
                              OrveloType::face(OrveloFace::PoppinsRegular, 11), OV::inkFaint, this);
    m_frame = new Frame(this);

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
    return static_cast<TextLine *>(m_titleLine)->text();
}

QString GalleryCard::timeText() const
{
    return static_cast<TextLine *>(m_timeLine)->text();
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

int GalleryCard::thumbnailHeight() const
{
    return m_tile->heightForWidth(width());
}

int GalleryCard::textAreaHeight() const
{
    const auto *title = static_cast<TextLine *>(m_titleLine);
    const auto *time = static_cast<TextLine *>(m_timeLine);
    return textTop + title->lineHeight() + textSpacing + time->lineHeight() + textBottom;
}

int GalleryCard::heightForWidth(int width) const
{
    return m_tile->heightForWidth(width) + textAreaHeight();
}

QSize GalleryCard::sizeHint() const
{
    return {220, heightForWidth(220)};
}

QSize GalleryCard::minimumSizeHint() const
{
    return {160, heightForWidth(160)};
}

void GalleryCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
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

    const auto *title = static_cast<TextLine *>(m_titleLine);
    const int textWidth = std::max(0, width() - 2 * textLeft);
    int y = areaHeight + textTop;
    m_titleLine->setGeometry(textLeft, y, textWidth, title->lineHeight());
    y += title->lineHeight() + textSpacing;
    m_timeLine->setGeometry(textLeft, y, textWidth, static_cast<TextLine *>(m_timeLine)->lineHeight());
    m_frame->setGeometry(rect());
    m_frame->raise();
}

bool GalleryCard::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void GalleryCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = SketchRect(cornerRadius).path(QRectF(rect()));
    painter.fillPath(card, OV::surface.resolved(this));
    painter.setClipPath(card);
    const int areaHeight = thumbnailHeight();
    painter.fillRect(QRect(0, 0, width(), areaHeight), OV::surface3.resolved(this));
    painter.fillRect(QRectF(0, areaHeight - areaRuleHeight, width(), areaRuleHeight), OV::lineSoft.resolved(this));
}

void GalleryCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void GalleryCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

void GalleryCard::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressAt = event->position().toPoint();
    event->accept();
}

void GalleryCard::mouseMoveEvent(QMouseEvent *event)
{
    // A press that wanders off is not a click.
    if (m_pressed && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
        m_pressed = false;
}

void GalleryCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // The second click of a double click is not another single click.
    if (m_ignoreNextRelease) {
        m_ignoreNextRelease = false;
        return;
    }
    if (click && m_actions.onOpenEditor)
        m_actions.onOpenEditor();
}

void GalleryCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressed = false;
    m_ignoreNextRelease = true;
    event->accept();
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

void GalleryCard::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QImage GalleryCard::dragPreview(const QString &thumbnailPath)
{
    const QImage thumbnail = QImageReader(thumbnailPath).read();
    QImage preview(thumbnail.isNull() ? QSize(chipSize, chipSize) : previewSize, QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (thumbnail.isNull()) {
        paintChip(painter, preview.rect(), RX::dragMove, applicationAppearance());
        return preview;
    }
    const QRectF area(QPointF(0, 0), previewSize);
    painter.setClipPath(SketchRect(8).path(area));
    const QSizeF filled = QSizeF(thumbnail.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF((area.width() - filled.width()) / 2, (area.height() - filled.height()) / 2),
                             filled),
                      thumbnail);
    return preview;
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
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(preview));
    drag->setHotSpot(QPoint(preview.width() / 2, preview.height() / 2));
    drag->exec(Qt::CopyAction);
}
