#pragma once

#include "tours/TourListEntry.h"

#include <functional>

#include <QList>
#include <QWidget>

class OVSegmented;
class SOPFilterChip;
class SOPFilterModel;
class TourCatalog;

// The SOP library's filter bar: the sync-state picker and, when the catalog offers any
// for the listed SOPs, the category and tag menus. It redraws from the model, the
// catalog and the tour list whenever one of them changes; its controls only change
// the model.
class SOPFilterBar : public QWidget
{
    Q_OBJECT
public:
    using EntriesSource = std::function<QList<TourListEntry>()>;

    SOPFilterBar(SOPFilterModel &model, TourCatalog &catalog, EntriesSource entries,
                 QWidget *parent = nullptr);

    // Reads the model, the catalog and the tour list again.
    void refresh();

    OVSegmented *syncPicker() const { return m_syncPicker; }
    SOPFilterChip *categoryChip() const { return m_categoryChip; }
    SOPFilterChip *tagChip() const { return m_tagChip; }

private:
    SOPFilterModel &m_model;
    TourCatalog &m_catalog;
    EntriesSource m_entries;
    OVSegmented *m_syncPicker;
    SOPFilterChip *m_categoryChip;
    SOPFilterChip *m_tagChip;
};
