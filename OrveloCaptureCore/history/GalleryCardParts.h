#pragma once

#include "ui/OVDynamicColor.h"
#include "ui/RX.h"

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QMimeData;
class QMouseEvent;
class QPainter;

// The pieces the screenshot and recording cards of the galleries are both made of:
// caption lines, monospaced pills, the state badge, the action chips, the outline drawn
// over everything, the drag-out handle, the click rules and the drag picture.
namespace GalleryCardParts {

inline constexpr int cornerRadius = 8;
inline constexpr int flagInset = 7;
inline constexpr int chipInset = 6;
inline constexpr int chipSpacing = 5;
inline constexpr int chipSize = 25;
inline constexpr int bottomInset = 7;
inline constexpr qreal areaRuleHeight = 1.5;
inline constexpr int textLeft = 9;
inline constexpr int textTop = 7;
inline constexpr int textBottom = 8;
inline constexpr int textSpacing = 1;
inline constexpr QSize previewSize{150, 94};

// Starts the drag of `data` (taking ownership) with `preview` under the pointer.
using DragRunner = std::function<void(QMimeData *data, const QImage &preview)>;

// One line of text in a font and a colour token, cut with an ellipsis when too long.
class TextLine : public QWidget
{
public:
    TextLine(const QString &text, const QFont &font, OVDynamicColor color, QWidget *parent);
    QString text() const { return m_text; }
    int lineHeight() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    OVDynamicColor m_color;
};

// A small monospaced pill: text on a fill, optionally outlined, in a rounded rectangle
// of radius 4 sized to the text and its padding.
class Tag : public QWidget
{
public:
    struct Look
    {
        QFont font;
        OVDynamicColor fill;
        std::optional<OVDynamicColor> stroke;
        OVDynamicColor ink;
        int horizontalPadding = 4;
        int verticalPadding = 1;
    };

    Tag(const QString &text, Look look, QWidget *parent);
    QString text() const { return m_text; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Look m_look;
};

// The state badge in the top-left corner: a white symbol on a tinted capsule at least
// 19 points square, with a soft shadow below.
class FlagBadge : public QWidget
{
public:
    FlagBadge(const QString &glyph, OVDynamicColor tint, QWidget *parent);
    QString glyph() const { return m_glyph; }
    OVDynamicColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_glyph;
    OVDynamicColor m_tint;
    QFont m_font;
};

// The look of an action chip: the glyph in soft ink on the surface, in a 25-point
// rounded square with an outline.
void paintChip(QPainter &painter, const QRectF &box, RX icon, Appearance appearance);

// An action chip with the pointing hand and its tooltip.
class Chip : public QAbstractButton
{
public:
    Chip(RX icon, const QString &tooltip, QWidget *parent);
    RX icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RX m_icon;
};

// The card's outline, drawn over its children as the last layer; it takes no input.
class Frame : public QWidget
{
public:
    Frame(std::function<QColor()> color, QWidget *card);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_color;
};

// The drag-out handle: the chip look with an open hand. A press that moves the drag
// distance calls `startDrag`; a press that does not move does nothing.
class DragHandle : public QWidget
{
public:
    DragHandle(const QString &tooltip, std::function<void()> startDrag, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_startDrag;
    std::optional<QPoint> m_pressAt;
};

// When a card's mouse events make a single click: a left press and release inside the
// card that did not wander the drag distance, and not the second click of a double
// click.
class ClickRules
{
public:
    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    // Whether this release completes a single click on a card of `size`.
    bool release(QMouseEvent *event, const QSize &size);
    void doubleClick(QMouseEvent *event);

private:
    bool m_pressed = false;
    QPoint m_pressAt;
    bool m_ignoreNextRelease = false;
};

// The two caption lines below the thumbnail area: height and placement.
int captionHeight(const TextLine *title, const TextLine *time);
void placeCaption(TextLine *title, TextLine *time, int cardWidth, int areaHeight);
// The card's surface, the thumbnail area's fill and the rule along its bottom edge.
void paintCardBackground(QPainter &painter, const QWidget *card, int areaHeight);

// The drag's picture: the thumbnail filling 150 × 94 with rounded corners, or the
// handle's chip when the thumbnail cannot be read.
QImage dragPreview(const QString &thumbnailPath);
// A QDrag from `source` offering a copy of `data`, with `preview` centred under the
// pointer.
void runDrag(QObject *source, QMimeData *data, const QImage &preview);

} // namespace GalleryCardParts
