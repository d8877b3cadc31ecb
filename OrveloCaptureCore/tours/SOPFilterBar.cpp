#include "tours/SOPFilterBar.h"

#include "tours/SOPFilterChip.h"
#include "tours/SOPFilters.h"
#include "tours/TourCatalog.h"
#include "ui/OV.h"
#include "ui/OVSegmented.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int pickerWidth = 250;

QIcon checkmarkIcon(const QWidget *widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    RXIcon::paintGlyph(painter, QRectF(0, 0, 16, 16), systemSymbolText(SystemSymbol::checkmark), 12,
                       OV::ink.resolved(widget));
    return QIcon(pixmap);
}

// One item per offered id, marked while chosen; choosing one toggles it.
template <typename Item>
void fillMenu(QMenu *menu, const QList<Item> &items, const QSet<qint64> &chosen, const QIcon &check,
              std::function<void(qint64)> toggle)
{
    // The item being chosen may be what asked for this rebuild: its action goes later.
    for (QAction *action : menu->actions()) {
        menu->removeAction(action);
        action->deleteLater();
    }
    for (const Item &item : items) {
        QAction *action = menu->addAction(item.name);
        if (chosen.contains(item.id))
            action->setIcon(check);
        action->setIconVisibleInMenu(true);
        QObject::connect(action, &QAction::triggered, menu, [toggle, id = item.id] { toggle(id); });
    }
}

} // namespace

SOPFilterBar::SOPFilterBar(SOPFilterModel &model, TourCatalog &catalog, EntriesSource entries,
                           QWidget *parent)
    : QWidget(parent), m_model(model), m_catalog(catalog), m_entries(std::move(entries))
{
    QList<OVSegmented::Option> options;
    for (SOPSyncFilter filter : allSOPSyncFilters())
        options.append({QVariant::fromValue(int(filter)), rawValue(filter)});
    m_syncPicker = new OVSegmented(options, QVariant::fromValue(int(SOPSyncFilter::all)), this);
    m_syncPicker->setFixedWidth(pickerWidth);
    m_categoryChip = new SOPFilterChip(QStringLiteral("Category"), SystemSymbol::folder, this);
    m_tagChip = new SOPFilterChip(QStringLiteral("Tags"), SystemSymbol::tag, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_syncPicker, 0, Qt::AlignVCenter);
    row->addWidget(m_categoryChip, 0, Qt::AlignVCenter);
    row->addWidget(m_tagChip, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(m_syncPicker, &OVSegmented::selectionChanged, this,
            [this](const QVariant &value) { m_model.setSyncFilter(SOPSyncFilter(value.toInt())); });
    connect(&m_model, &SOPFilterModel::changed, this, &SOPFilterBar::refresh);
    connect(&m_catalog, &TourCatalog::changed, this, &SOPFilterBar::refresh);
    refresh();
}

void SOPFilterBar::refresh()
{
    const SOPFilters &filters = m_model.filters();
    const QList<TourListEntry> entries = m_entries ? m_entries() : QList<TourListEntry>();
    const QIcon check = checkmarkIcon(this);
    m_syncPicker->setSelection(QVariant::fromValue(int(filters.sync)));

    const QList<TourCategory> categories = m_catalog.presentCategories(entries);
    fillMenu(m_categoryChip->menu(), categories, filters.categories, check,
             [this](qint64 id) { m_model.toggleCategory(id); });
    m_categoryChip->setCount(int(filters.categories.size()));
    m_categoryChip->setVisible(!categories.isEmpty());

    const QList<TourTagOption> tags = m_catalog.presentTags(entries);
    fillMenu(m_tagChip->menu(), tags, filters.tags, check,
             [this](qint64 id) { m_model.toggleTag(id); });
    m_tagChip->setCount(int(filters.tags.size()));
    m_tagChip->setVisible(!tags.isEmpty());
}
