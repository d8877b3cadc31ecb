#pragma once

#include "api/RecordedTourRecords.h"

#include <QWidget>

class QLabel;

// One server SOP in the picker's list: the selection mark, name, summary, category and
// tag chips, step count and last change. The whole row is the click target.
class TourPickerRowView : public QWidget
{
    Q_OBJECT
public:
    // Tags beyond this many are summed up as "+n".
    static constexpr int shownTagCount = 4;

    explicit TourPickerRowView(const RecordedTourListItem &item, bool isSelected,
                               QWidget *parent = nullptr);

    const RecordedTourListItem &item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // "1 step", "0 steps", "12 steps".
    static QString stepText(qint64 stepCount);
    // The server's change time as a short date of the user's locale; a value that is not
    // a strict internet date-time shows its first ten characters as they stand.
    static QString dateText(const QString &writeDate);

Q_SIGNALS:
    void clicked(qint64 id);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *makeChipRow();
    void updateMark();

    RecordedTourListItem m_item;
    bool m_selected = false;
    QLabel *m_mark = nullptr;
};
