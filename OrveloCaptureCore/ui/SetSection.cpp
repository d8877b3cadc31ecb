#include "ui/SetSection.h"

#include "ui/Appearance.h"
#include "ui/CapText.h"
#include "ui/OV.h"
#include "ui/SketchOutline.h"
#include "ui/SketchRect.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class Card : public QWidget
{
public:
    explicit Card(QWidget *parent) : QWidget(parent) { m_outline = new SketchOutline(SetSection::cardRadius, SetSection::outlineWidth, OV::lineSoft, this); }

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
        setMask(SketchOutline::clipRegion(size(), SetSection::cardRadius));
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
    SketchOutline *m_outline = nullptr;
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
