#pragma once

#include <memory>

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;
class QTextLayout;

// How the text of a mark looks: a font sized in image pixels, a colour and the line
// alignment.
struct TextAttributes
{
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// The one text layout of text and callout marks, shared by measuring, the renderer
// and the canvas so that what is measured is what is drawn. Lines wrap at word
// boundaries (anywhere when a word is wider than the box), "\n" breaks a line, and
// an empty text is laid out as one space so that it still has one line's height.
// Usable from any thread.
class AnnotationTextLayout
{
public:
    AnnotationTextLayout(const QString &text, const TextAttributes &attributes, qreal boxWidth);
    ~AnnotationTextLayout();
    AnnotationTextLayout(const AnnotationTextLayout &) = delete;
    AnnotationTextLayout &operator=(const AnnotationTextLayout &) = delete;

    // Size of the area the lines use (not rounded).
    QSizeF usedSize() const { return m_used; }

    // Draws the lines with the box's top-left corner at `topLeft`, in the attributes'
    // colour.
    void draw(QPainter &painter, QPointF topLeft) const;

    // A font of the system family whose size is `pixelSize` image pixels.
    static QFont systemFont(qreal pixelSize, QFont::Weight weight);

    // The widest box a layout uses; wider requests are laid out at this width.
    static constexpr qreal maximumBoxWidth = 1.0e6;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QColor m_color;
    QSizeF m_used;
};
