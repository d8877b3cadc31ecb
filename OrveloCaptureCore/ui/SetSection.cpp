#include "ui/SetSection.h"

#include "ui/Appearance.h"
#include "ui/CapText.h"
#include "ui/OV.h"
#include "ui/SketchRect.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The region a rounded card clips to. It reaches a pixel past the shape so that the
// antialiased edge of the outline along the corners is not cut off.
QRegion clipRegion(const QSize &size, qreal radius)
{
    const QRectF bounds = QRectF(QPointF(), size).adjusted(-1, -1, 1, 1);
    return QRegion(SketchRect(radius + 1).path(bounds).toFillPolygon().toPolygon());
}

// The outline is drawn over the rows, so it lives in a child of its own kept on top.
class CardOutline : public QWidget
{
public:
    explicit CardOutline(QWidget *card) : QWidget(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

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
        const qreal inset = SetSection::outlineWidth / 2;
        const QPainterPath shape = SketchRect(SetSection::cardRadius)
                                       .path(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
        painter.strokePath(shape, QPen(OV::lineSoft.resolved(this), SetSection::outlineWidth));
    }
};

class Card : public QWidget
{
public:
    explicit Card(QWidget *parent) : QWidget(parent) { m_outline = new CardOutline(this); }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        // Rows added later would otherwise stack over the outline.
        if (event->type() == QEvent::ChildAdded && m_outline &&
            static_cast<QChildEvent *>(event)->child() != m_outline)
            m_outline->raise();
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        m_outline->setGeometry(rect());
        m_outline->raise();
        // The mask clips the rows as well as the card's own painting.
        setMask(clipRegion(size(), SetSection::cardRadius));
        QWidget::resizeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(SketchRect(SetSection::cardRadius).path(QRectF(rect())),
                         OV::surface.resolved(this));
    }

private:
    CardOutline *m_outline = nullptr;
};

} // namespace

SetSection::SetSection(const std::optional<QString> &title, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, gapBelow);
    outer->setSpacing(0);
    if (title) {
        m_caption = new CapText(*title, this);
        m_caption->setObjectName(QStringLiteral("sectionTitle"));
        outer->addWidget(m_caption, 0, Qt::AlignLeft);
        outer->addSpacing(captionGap);
    }
    m_card = new Card(this);
    m_card->setObjectName(QStringLiteral("sectionCard"));
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(cardInsetHorizontal, cardInsetVertical, cardInsetHorizontal,
                               cardInsetVertical);
    m_rows->setSpacing(0);
    outer->addWidget(m_card);
}

void SetSection::addRow(QWidget *row)
{
    m_rows->addWidget(row);
}
