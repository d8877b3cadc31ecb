#pragma once

#include "api/TourCatalogRecords.h"

#include <functional>

#include <QList>
#include <QPointer>
#include <QWidget>

class ComposerPopover;
class CappedScrollArea;
class FlowLayout;
class FocusableTextField;
class QAbstractButton;
class QVBoxLayout;
class TagChip;

// The SOP's tag ids as the owner keeps them.
struct TagIdsBinding
{
    std::function<QList<qint64>()> get;
    std::function<void(const QList<qint64> &)> set;
};

// Edits the tag ids of the SOP: a chip per selected tag, in wrapping rows, then an add
// chip whose popup searches the catalogue, adds a tag per click (staying open) or offers
// to create one from the typed name. It stores nothing and talks to no server: it writes
// the bound ids and calls its owner.
class TagsEditor : public QWidget
{
    Q_OBJECT
public:
    // `onChanged` follows every addition or removal the editor made; `onCreate` gets the
    // search text exactly as typed; `onOpen` runs on every click of the add chip, before
    // the popup opens.
    TagsEditor(TagIdsBinding tagIds, QList<TourTagOption> catalog, std::function<void()> onChanged,
               std::function<void(const QString &)> onCreate, std::function<void()> onOpen = {},
               QWidget *parent = nullptr);
    ~TagsEditor() override;

    void setCatalog(QList<TourTagOption> catalog);
    const QList<TourTagOption> &catalog() const { return m_catalog; }
    // Shows the bound ids again after the owner changed them.
    void refresh();

    QList<TagChip *> chips() const { return m_chips; }
    QAbstractButton *addButton() const { return m_add; }
    // The popup while it is open.
    QWidget *picker() const;
    FocusableTextField *searchField() const;
    // The search text; it outlives the popup, but an addition or a creation empties it.
    QString query() const { return m_query; }

private:
    void openPicker();
    void refreshPicker();
    void addTag(qint64 id);
    void createTag();
    void removeTag(qint64 id);

    TagIdsBinding m_tagIds;
    QList<TourTagOption> m_catalog;
    std::function<void()> m_onChanged;
    std::function<void(const QString &)> m_onCreate;
    std::function<void()> m_onOpen;
    QString m_query;

    FlowLayout *m_flow;
    QList<TagChip *> m_chips;
    QAbstractButton *m_add;
    QPointer<ComposerPopover> m_picker;
    FocusableTextField *m_field = nullptr;
    CappedScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
};
