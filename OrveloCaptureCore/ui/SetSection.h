#pragma once

#include <optional>

#include <QWidget>

class CapText;
class QVBoxLayout;

// A card of a settings form: an optional caption, then the card its rows are stacked
// in, with the gap to the next section below. The card is clipped to its rounded shape.
class SetSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gapBelow = 16;
    static constexpr int captionGap = 6;
    static constexpr int cardInsetVertical = 4;
    static constexpr int cardInsetHorizontal = 12;
    static constexpr qreal cardRadius = 8;
    static constexpr qreal outlineWidth = 1.5;

    // Without a title the section starts with its card.
    explicit SetSection(const std::optional<QString> &title = std::nullopt,
                        QWidget *parent = nullptr);

    // Stacks `row` in the card, after the rows already there.
    void addRow(QWidget *row);
    // The card, for parenting rows before they are added.
    QWidget *card() const { return m_card; }
    QVBoxLayout *contentLayout() const { return m_rows; }
    // Null without a title.
    CapText *caption() const { return m_caption; }

private:
    CapText *m_caption = nullptr;
    QWidget *m_card;
    QVBoxLayout *m_rows;
};
