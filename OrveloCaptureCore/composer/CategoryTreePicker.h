#pragma once

#include "api/TourCatalogRecords.h"

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

class CappedScrollArea;
class ComposerPopover;
class FocusableTextField;
class QAbstractButton;
class QVBoxLayout;
class RXIcon;
class TokenLabel;

// The SOP's category as the owner keeps it; none means uncategorized.
struct CategoryIdBinding
{
    std::function<std::optional<qint64>()> get;
    std::function<void(std::optional<qint64>)> set;
};

// Chooses the SOP's one category: a trigger reading the chosen category's name that
// opens a popup with a search box and a two-level list ("Uncategorized", the top-level
// categories and, under each opened one, its sub-categories). One click on a row
// chooses it and closes the popup. The search text and the opened categories are kept
// for the next opening. It stores nothing and talks to no server.
class CategoryTreePicker : public QWidget
{
    Q_OBJECT
public:
    // `onChange` follows every choice, after the binding was written.
    CategoryTreePicker(QList<TourCategory> categories, CategoryIdBinding categoryId,
                       std::function<void()> onChange, QWidget *parent = nullptr);
    ~CategoryTreePicker() override;

    void setCategories(QList<TourCategory> categories);
    // Shows the bound category again after the owner changed it.
    void refresh();

    // Disabled while there are no categories.
    QAbstractButton *trigger() const { return m_trigger; }
    TokenLabel *triggerLabel() const { return m_label; }
    // The popup while it is open.
    QWidget *picker() const;
    FocusableTextField *searchField() const;
    QString query() const { return m_query; }
    QSet<qint64> expanded() const { return m_expanded; }

private:
    void togglePicker();
    void refreshList();
    void choose(std::optional<qint64> id);
    void toggleExpanded(qint64 id);

    QList<TourCategory> m_categories;
    CategoryIdBinding m_categoryId;
    std::function<void()> m_onChange;
    QString m_query;
    QSet<qint64> m_expanded;

    QAbstractButton *m_trigger;
    TokenLabel *m_label;
    QPointer<ComposerPopover> m_picker;
    FocusableTextField *m_field = nullptr;
    CappedScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
};
