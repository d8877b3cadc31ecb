#include "drawings/data/CurrentSetCache.h"

#include "foundation/NotificationCenter.h"
#include "settings/SettingsStore.h"

CurrentSetCache &CurrentSetCache::of(NotificationCenter &notifications)
{
    if (auto *existing = notifications.findChild<CurrentSetCache *>(QString(),
                                                                    Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CurrentSetCache(notifications);
}

CurrentSetCache::CurrentSetCache(NotificationCenter &notifications) : QObject(&notifications)
{
    notifications.observe(SettingsStore::connectionChangedNotification, this,
                          [this](const QVariantMap &) { clear(); });
}

std::optional<CurrentSetCache::Entry> CurrentSetCache::entry(const QString &serverKey,
                                                             qint64 projectId) const
{
    const auto found = m_entries.constFind({serverKey, projectId});
    if (found == m_entries.cend())
        return std::nullopt;
    return *found;
}

void CurrentSetCache::store(const QString &serverKey, qint64 projectId, Entry entry,
                            quint64 generation)
{
    if (generation != m_generation)
        return;
    m_entries.insert({serverKey, projectId}, std::move(entry));
}

void CurrentSetCache::clear()
{
    m_entries.clear();
    ++m_generation;
}
