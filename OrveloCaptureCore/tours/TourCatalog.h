#pragma once

#include "api/TourCatalogRecords.h"

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

class OdooAPIClient;
class SettingsStore;
struct TourListEntry;

// The server's SOP categories and tags as the library's filter menus offer them: the
// cached lists (TourCatalogCache) of the configured server, refreshed from the server
// whenever the library reloads. GUI thread only.
class TourCatalog : public QObject
{
    Q_OBJECT
public:
    using ClientFactory = std::function<std::unique_ptr<OdooAPIClient>()>;

    TourCatalog(SettingsStore &settings, ClientFactory makeClient, QObject *parent = nullptr);
    ~TourCatalog() override;

    // A server is configured and a user is connected to it.
    bool isSignedIn() const;

    // Fetches the categories, then the tags, and caches each list that arrived; a
    // failed request leaves its cache as it was and is not reported. Does nothing while
    // nobody is signed in. Never throws.
    QCoro::Task<> refresh();

    // The cached lists, empty when there is none for the configured server or it
    // cannot be read.
    QList<TourCategory> categories() const;
    QList<TourTagOption> tags() const;

    // The cached categories (tags) that at least one of `entries` uses, in the cache's
    // order.
    QList<TourCategory> presentCategories(const QList<TourListEntry> &entries) const;
    QList<TourTagOption> presentTags(const QList<TourListEntry> &entries) const;

Q_SIGNALS:
    // A refresh stored a new list.
    void changed();

private:
    SettingsStore &m_settings;
    ClientFactory m_makeClient;
};
