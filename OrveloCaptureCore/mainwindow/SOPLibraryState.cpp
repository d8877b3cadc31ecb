#include "mainwindow/SOPLibraryState.h"

SOPLibraryState::SOPLibraryState(QObject *parent) : QObject(parent) {}

void SOPLibraryState::setSelecting(bool selecting)
{
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    Q_EMIT selectionChanged();
}

void SOPLibraryState::setSelectedIDs(QSet<QString> ids)
{
    if (m_selectedIDs == ids)
        return;
    m_selectedIDs = std::move(ids);
    Q_EMIT selectionChanged();
}

void SOPLibraryState::toggleSelection(const QString &id)
{
    if (!m_selectedIDs.remove(id))
        m_selectedIDs.insert(id);
    Q_EMIT selectionChanged();
}

void SOPLibraryState::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT selectionChanged();
}

void SOPLibraryState::endSelection()
{
    m_selecting = false;
    m_selectedIDs.clear();
    Q_EMIT selectionChanged();
}
