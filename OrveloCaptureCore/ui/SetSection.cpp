#include "ui/SetSection.h"

#include "ui/Appearance.h"
#include "ui/CapText.h"
#include "ui/OV.h"
#include "ui/SketchFrame.h"

#include <QVBoxLayout>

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
    m_card = new SketchFrame(cardRadius, outlineWidth, OV::surface, OV::lineSoft, this);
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
