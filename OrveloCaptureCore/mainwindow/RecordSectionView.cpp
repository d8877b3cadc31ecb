#include "mainwindow/RecordSectionView.h"

#include "mainwindow/SectionDivider.h"

#include <QVBoxLayout>

RecordSectionView::RecordSectionView(const CaptureSections &sections, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recordSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *menuRow = new QVBoxLayout;
    menuRow->setContentsMargins(16, 8, 16, 8);
    if (sections.makeRecordMenu)
        m_menu = sections.makeRecordMenu(this);
    if (m_menu)
        menuRow->addWidget(m_menu);
    column->addLayout(menuRow);
    column->addWidget(new SectionDivider(this));
    if (sections.makeRecordingGallery)
        m_gallery = sections.makeRecordingGallery(this);
    if (m_gallery)
        column->addWidget(m_gallery, 1);
    else
        column->addStretch(1);
}
