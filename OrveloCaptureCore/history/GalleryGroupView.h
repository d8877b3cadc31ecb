#pragma once

#include "history/GalleryDateBucket.h"

#include <QList>
#include <QString>
#include <QWidget>

class CountPill;
class GalleryCardGrid;
class GalleryDateHeader;
class QLabel;
class QVBoxLayout;
class ViewAllButton;

// One group of a gallery ("Recent", "Saved"): a header row with the title, the count
// pill and, while the group has items, its hint and a "View all (n)" link; below it
// either the empty text in a dashed box or a date header and a card grid per date
// section. Shared by the screenshot and recording galleries.
class GalleryGroupView : public QWidget
{
    Q_OBJECT
public:
    struct Section
    {
        QString title;
        QList<QWidget *> cards;
    };

    GalleryGroupView(const QString &title, const QString &hint, const QString &emptyText,
                     QWidget *parent = nullptr);

    // Shows `total` in the header and the sections' cards, taking ownership of them; no
    // sections and a total of 0 show the empty text.
    void setContent(int total, const QList<Section> &sections);

    // Shows the first `limit` items (the newest, given newest first) as cards in date
    // sections, dated by their `timestamp` against now, and the count of all of them.
    // `makeCard(item, bucket)` makes a card.
    template<typename T, typename MakeCard>
    void showNewest(const QList<T> &items, qsizetype limit, MakeCard makeCard)
    {
        const std::function<QDateTime(const T &)> dateOf = [](const T &item) { return item.timestamp; };
        QList<Section> sections;
        for (const GallerySection<T> &section : gallerySections(items.mid(0, limit), dateOf)) {
            Section built{GalleryDateBuckets::title(section.bucket), {}};
            for (const T &item : section.items)
                built.cards.append(makeCard(item, section.bucket));
            sections.append(built);
        }
        setContent(int(items.size()), sections);
    }

    QString title() const { return m_title; }
    CountPill *countPill() const { return m_count; }
    QLabel *hintLabel() const { return m_hint; }
    ViewAllButton *viewAllButton() const { return m_viewAll; }
    QWidget *emptyNote() const { return m_empty; }
    const QList<GalleryDateHeader *> &dateHeaders() const { return m_headers; }
    const QList<GalleryCardGrid *> &grids() const { return m_grids; }

Q_SIGNALS:
    void viewAllClicked();

private:
    QString m_title;
    QVBoxLayout *m_layout;
    CountPill *m_count;
    QLabel *m_hint;
    ViewAllButton *m_viewAll;
    QWidget *m_empty;
    QList<GalleryDateHeader *> m_headers;
    QList<GalleryCardGrid *> m_grids;
};
