#include "mainwindow/SOPLibraryState.h"

SOPLibraryState::SOPLibraryState(QObject *parent) : QObject(parent) {}

void SOPLibraryState::setSelecting(bool selecting)
{
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    Q_EMIT selectionChanged();
}

void SOPLibraryState::setSelectedFiles(QSet<QString> files)
{
    if (m_selectedFiles == files)
        return;
    m_selectedFiles = std::move(files);
    Q_EMIT selectionChanged();
}

void SOPLibraryState::toggleSelection(const QString &filePath)
{
    if (!m_selectedFiles.remove(filePath))
        m_selectedFiles.insert(filePath);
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
    m_selectedFiles.clear();
    Q_EMIT selectionChanged();
}
