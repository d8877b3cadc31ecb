#pragma once

#include "history/GalleryCardBase.h"
#include "history/GalleryCardGrid.h"
#include "history/GalleryDateBucket.h"
#include "history/GalleryGroupView.h"

#include <functional>
#include <optional>
#include <utility>

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class QMessageBox;

// The frame the screenshot and recording galleries share: a "Recent" and a "Saved"
// group on the section's surface colour, both linking to one folder, and the delete
// confirmation, one at a time.
class GalleryView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int cardsPerGroup = 12;

    // The groups' hints and empty texts, and the delete confirmation's title and message.
    struct Texts
    {
        QString recentHint;
        QString recentEmpty;
        QString savedHint;
        QString savedEmpty;
        QString deleteTitle;
        QString deleteMessage;
    };

    ~GalleryView() override;

    GalleryGroupView *recentGroup() const { return m_recent; }
    GalleryGroupView *savedGroup() const { return m_saved; }
    // The confirmation on screen, while a delete is pending.
    QMessageBox *deleteAlert() const;

protected:
    GalleryView(const QString &objectName, const Texts &texts, QWidget *parent);

    // Every card shown, "Recent" first, in reading order.
    QList<GalleryCardBase *> shownCards() const;
    // What either group's "View all" opens.
    virtual void openFolder() = 0;
    // Opens the confirmation; while one is on screen, asks nothing more. `answered` gets
    // whether "Delete" closed it.
    void confirmDelete(std::function<void(bool confirmed)> answered);

private:
    Texts m_texts;
    GalleryGroupView *m_recent;
    GalleryGroupView *m_saved;
    QPointer<QMessageBox> m_alert;
};

// A gallery of entries of one kind, each shown by a `Card` and known across rebuilds
// by its `Key`. The kind gives its entries, which of them are saved, its cards and how
// an entry is removed.
template <typename Entry, typename Card, typename Key> class EntryGalleryView : public GalleryView
{
public:
    // The entries not saved, and saved, newest first.
    QList<Entry> recent() const { return chosen(false); }
    QList<Entry> saved() const { return chosen(true); }

    QList<Card *> cards() const
    {
        QList<Card *> typed;
        for (GalleryCardBase *card : shownCards())
            typed.append(static_cast<Card *>(card));
        return typed;
    }

    // Asks for confirmation; only "Delete" removes the entry. Asked again while the
    // confirmation is up, it now asks about the later entry.
    void askToDelete(const Entry &entry)
    {
        m_pendingDelete = entry;
        confirmDelete([this](bool confirmed) {
            const std::optional<Entry> pending = std::exchange(m_pendingDelete, std::nullopt);
            if (confirmed && pending)
                remove(*pending);
        });
    }

protected:
    using GalleryView::GalleryView;

    virtual QList<Entry> entries() const = 0;
    virtual bool isSaved(const Entry &entry) const = 0;
    virtual Key keyOf(const Entry &entry) const = 0;
    virtual Card *newCard(const Entry &entry, GalleryDateBucket bucket) = 0;
    virtual void remove(const Entry &entry) = 0;

    const std::optional<Entry> &pendingEntry() const { return m_pendingDelete; }
    const std::optional<Key> &hoveredKey() const { return m_hovered; }
    void setHoveredKey(std::optional<Key> key)
    {
        m_hovered = std::move(key);
        for (Card *card : cards())
            card->setHovered(m_hovered && keyOf(card->entry()) == *m_hovered);
    }

    // New cards for the newest of both lists.
    void showEntries(const QList<Entry> &recentItems, const QList<Entry> &savedItems)
    {
        for (const auto &[group, items] :
             {std::pair{recentGroup(), recentItems}, std::pair{savedGroup(), savedItems}})
            group->showNewest(items, cardsPerGroup,
                              [this](const Entry &entry, GalleryDateBucket bucket) {
                                  return makeCard(entry, bucket);
                              });
    }

private:
    QList<Entry> chosen(bool savedOnes) const
    {
        QList<Entry> picked;
        for (const Entry &entry : entries()) {
            if (isSaved(entry) == savedOnes)
                picked.append(entry);
        }
        return picked;
    }

    QWidget *makeCard(const Entry &entry, GalleryDateBucket bucket)
    {
        Card *card = newCard(entry, bucket);
        const Key key = keyOf(entry);
        card->setHovered(m_hovered == key);
        QObject::connect(card, &GalleryCardBase::hoverChanged, this, [this, key](bool entered) {
            // Leaving clears the hover whichever card holds it: the next card's enter may
            // have come first.
            setHoveredKey(entered ? std::optional(key) : std::nullopt);
        });
        return card;
    }

    std::optional<Key> m_hovered;
    std::optional<Entry> m_pendingDelete;
};
