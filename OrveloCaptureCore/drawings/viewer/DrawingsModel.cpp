#include "drawings/viewer/DrawingsModel.h"

#include "api/OdooAPIClient.h"
#include "drawings/data/OfflineDrawingStore.h"

// The declarations the drawings section's view is built against; the model's work
// comes next.

std::unique_ptr<DrawingsModel::Server> DrawingsModel::overClient(std::unique_ptr<OdooAPIClient>)
{
    return nullptr;
}

DrawingsModel::DrawingsModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

DrawingsModel::~DrawingsModel() = default;

void DrawingsModel::setSelectedProjectId(std::optional<qint64> id)
{
    m_selectedProjectId = id;
}

void DrawingsModel::setQuery(const QString &query)
{
    m_query = query;
}

bool DrawingsModel::isPinned() const
{
    return m_manifest && m_manifest->pinned;
}

QString DrawingsModel::selectedProjectName() const
{
    return {};
}

std::optional<OfflineSheetEntry> DrawingsModel::offlineEntry(const DrawingSheet &) const
{
    return std::nullopt;
}

std::optional<OfflineSheetEntry> DrawingsModel::outdatedOfflineEntry(const DrawingSheet &) const
{
    return std::nullopt;
}

qint64 DrawingsModel::capBytes() const
{
    return 0;
}

QCoro::Task<> DrawingsModel::load()
{
    co_return;
}

QCoro::Task<> DrawingsModel::loadSet()
{
    co_return;
}

QCoro::Task<> DrawingsModel::setPinned(bool)
{
    co_return;
}

QCoro::Task<> DrawingsModel::syncNow()
{
    co_return;
}

QCoro::Task<> DrawingsModel::open(DrawingSheet, bool)
{
    co_return;
}

QString DrawingsModel::describe(const std::exception_ptr &)
{
    return {};
}
