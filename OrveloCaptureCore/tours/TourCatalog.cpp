#include "tours/TourCatalog.h"

#include "api/OdooAPIClient.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "tours/TourCatalogCache.h"
#include "tours/TourListEntry.h"

#include <QPointer>
#include <QSet>

namespace {

template <typename Item>
QList<Item> usedInCacheOrder(const QList<Item> &cached, const QSet<qint64> &used)
{
    QList<Item> kept;
    for (const Item &item : cached) {
        if (used.contains(item.id))
            kept.append(item);
    }
    return kept;
}

} // namespace

TourCatalog::TourCatalog(SettingsStore &settings, ClientFactory makeClient, QObject *parent)
    : QObject(parent), m_settings(settings), m_makeClient(std::move(makeClient))
{
    Q_ASSERT(m_makeClient);
}

TourCatalog::~TourCatalog() = default;

bool TourCatalog::isSignedIn() const
{
    return m_settings.hasSignedInUser();
}

QCoro::Task<> TourCatalog::refresh()
{
    if (!isSignedIn())
        co_return;
    QPointer<TourCatalog> self(this);
    UserDefaults &defaults = m_settings.defaults();
    // Answers are kept only for the server they came from: one that arrives after the
    // user switched servers would otherwise be filed under the new one.
    const QString server = TourCatalogCache::connectedServer(defaults);
    const std::unique_ptr<OdooAPIClient> client = m_makeClient();
    const QString categoryPath = QStringLiteral("/api/v1/orvelo_capture/tour_category");
    const QString tagPath = QStringLiteral("/api/v1/orvelo_capture/tour_tag");
    bool stored = false;

    try {
        const TourCategoryListResponse answer =
            co_await client->request<TourCategoryListResponse>(categoryPath, "GET");
        if (!self)
            co_return;
        if (TourCatalogCache::connectedServer(defaults) == server) {
            TourCatalogCache::encode(defaults, answer.categories,
                                     SettingsKeys::tourCategoriesCache);
            stored = true;
        }
    } catch (...) {
        // The earlier list stays in use until a later refresh succeeds.
    }
    if (!self)
        co_return;

    try {
        const TourTagListResponse answer =
            co_await client->request<TourTagListResponse>(tagPath, "GET");
        if (!self)
            co_return;
        if (TourCatalogCache::connectedServer(defaults) == server) {
            TourCatalogCache::encode(defaults, answer.tags, SettingsKeys::tourTagsCache);
            stored = true;
        }
    } catch (...) {
    }
    if (self && stored)
        Q_EMIT changed();
}

QList<TourCategory> TourCatalog::categories() const
{
    return TourCatalogCache::decode<QList<TourCategory>>(m_settings.defaults(),
                                                         SettingsKeys::tourCategoriesCache)
        .value_or(QList<TourCategory>());
}

QList<TourTagOption> TourCatalog::tags() const
{
    return TourCatalogCache::decode<QList<TourTagOption>>(m_settings.defaults(),
                                                          SettingsKeys::tourTagsCache)
        .value_or(QList<TourTagOption>());
}

QList<TourCategory> TourCatalog::presentCategories(const QList<TourListEntry> &entries) const
{
    QSet<qint64> used;
    for (const TourListEntry &entry : entries) {
        if (entry.categoryId)
            used.insert(*entry.categoryId);
    }
    return usedInCacheOrder(categories(), used);
}

QList<TourTagOption> TourCatalog::presentTags(const QList<TourListEntry> &entries) const
{
    QSet<qint64> used;
    for (const TourListEntry &entry : entries) {
        for (qint64 id : entry.tagIds)
            used.insert(id);
    }
    return usedInCacheOrder(tags(), used);
}
