#include "history/CaptureHistoryModel.h"

#include "history/ThumbnailLoader.h"

#include <algorithm>
#include <utility>

#include <QFutureWatcher>
#include <QLocale>
#include <QTimer>

CaptureHistoryModel::CaptureHistoryModel(QObject *parent) : QAbstractListModel(parent) {}

void CaptureHistoryModel::setEntries(const QList<CaptureHistoryEntry> &entries)
{
    // The same documents in the same order (new preview versions after a rebuild): the
    // rows change in place, so the grid keeps its scroll position.
    if (!m_entries.isEmpty() && entries.size() == m_entries.size() &&
        std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(),
                   [](const CaptureHistoryEntry &a, const CaptureHistoryEntry &b) {
                       return a.filePath == b.filePath;
                   })) {
        m_entries = entries;
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
        return;
    }
    beginResetModel();
    m_entries = entries;
    m_rowByFile.clear();
    m_rowByFile.reserve(m_entries.size());
    for (int row = 0; row < int(m_entries.size()); ++row)
        m_rowByFile.insert(m_entries[row].filePath, row);
    endResetModel();
}

int CaptureHistoryModel::rowOf(const QString &filePath) const
{
    return m_rowByFile.value(filePath, -1);
}

QImage CaptureHistoryModel::thumbnail(int row)
{
    if (row < 0 || row >= int(m_entries.size()))
        return {};
    const CaptureHistoryEntry &entry = m_entries[row];
    const QImage cached = ThumbnailLoader::cached(entry.thumbnailPath, entry.previewVersion);
    if (!cached.isNull())
        return cached;
    const QString key = ThumbnailLoader::key(entry.thumbnailPath, entry.previewVersion);
    if (m_reading.contains(key))
        return {};
    m_reading.insert(key);
    // Asked for by a paint: the rows on screen, collected and told once the paint is over.
    if (m_wanted.isEmpty())
        QTimer::singleShot(0, this,
                           [this] { Q_EMIT thumbnailsWanted(std::exchange(m_wanted, {})); });
    m_wanted.append(entry.filePath);
    auto *watcher = new QFutureWatcher<QImage>(this);
    const QString filePath = entry.filePath;
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, filePath] {
        watcher->deleteLater();
        m_reading.remove(key);
        // The list may have changed meanwhile: the row is looked up again.
        const int now = rowOf(filePath);
        if (now < 0 || watcher->result().isNull())
            return;
        const QModelIndex changed = index(now);
        Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
        Q_EMIT thumbnailLoaded(now);
    });
    watcher->setFuture(ThumbnailLoader::loadFuture(entry.thumbnailPath, entry.previewVersion));
    return {};
}

int CaptureHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CaptureHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const CaptureHistoryEntry &entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return QLocale().toString(entry.timestamp.toLocalTime().time(), QLocale::ShortFormat);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return entry.sourceDescription;
    case FilePathRole:
        return entry.filePath;
    case TimestampRole:
        return entry.timestamp;
    default:
        return {};
    }
}
