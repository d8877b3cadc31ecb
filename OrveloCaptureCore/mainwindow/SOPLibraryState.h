#pragma once

#include "tours/SOPFilters.h"

#include <QObject>
#include <QSet>
#include <QString>

// What the SOP library of one main window remembers while the window lives: the
// filters, multi-selection and whether a batch run is under way. It outlives the
// section's views, so leaving the section and coming back keeps it; a new window
// starts afresh. GUI thread only.
class SOPLibraryState : public QObject
{
    Q_OBJECT
public:
    explicit SOPLibraryState(QObject *parent = nullptr);

    SOPFilterModel &filters() { return m_filters; }
    const SOPFilterModel &filters() const { return m_filters; }

    bool isSelecting() const { return m_selecting; }
    const QSet<QString> &selectedFiles() const { return m_selectedFiles; }
    // A batch sync or delete of the selection runs.
    bool isBusy() const { return m_busy; }

    void setSelecting(bool selecting);
    // The selection is of library files, not tour ids: two files may hold one tour (an
    // import of a copy), and a click or a delete means the one file.
    void setSelectedFiles(QSet<QString> files);
    // Removes the file when selected, adds it otherwise; whether the mode is on plays no
    // part.
    void toggleSelection(const QString &filePath);
    void setBusy(bool busy);
    // Leaves selection mode with nothing selected.
    void endSelection();

Q_SIGNALS:
    // Selection mode, the selection or the busy flag changed.
    void selectionChanged();

private:
    SOPFilterModel m_filters;
    bool m_selecting = false;
    QSet<QString> m_selectedFiles;
    bool m_busy = false;
};
