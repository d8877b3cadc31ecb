#pragma once

#include "history/CaptureHistoryEntry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>

// The entries the history window's grid shows, one row each, with their thumbnails
// from the shared ThumbnailLoader. A thumbnail is asked for only when its cell is
// painted, so a grid of thousands reads just the files that come into view; the row
// is redrawn when its image arrives.
class CaptureHistoryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { FilePathRole = Qt::UserRole + 1, TimestampRole };

    explicit CaptureHistoryModel(QObject *parent = nullptr);

    void setEntries(const QList<CaptureHistoryEntry> &entries);
    const QList<CaptureHistoryEntry> &entries() const { return m_entries; }
    const CaptureHistoryEntry &entry(int row) const { return m_entries.at(row); }
    // The row of the entry with this document, or -1.
    int rowOf(const QString &filePath) const;

    // The row's thumbnail when it is in memory; otherwise starts reading it and
    // answers a null image.
    QImage thumbnail(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

Q_SIGNALS:
    void thumbnailLoaded(int row);
    // The documents whose thumbnails a paint asked for and found not in memory, in the
    // order it asked.
    void thumbnailsWanted(const QStringList &filePaths);

private:
    QList<CaptureHistoryEntry> m_entries;
    QHash<QString, int> m_rowByFile;
    // Keys being read, so a repaint does not start a second read of the same file.
    QSet<QString> m_reading;
    QStringList m_wanted;
};
