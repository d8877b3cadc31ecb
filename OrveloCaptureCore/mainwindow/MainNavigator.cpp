#include "mainwindow/MainNavigator.h"

void MainNavigator::setRequestedSection(std::optional<MainSection> section)
{
    if (m_requestedSection == section)
        return;
    m_requestedSection = section;
    Q_EMIT requestedSectionChanged();
}
