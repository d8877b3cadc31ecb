#pragma once

#include "dailyreport/DcrStore.h"
#include "ui/OVDynamicColor.h"
#include "ui/TokenDot.h"

#include <functional>

#include <QWidget>

class OVButton;
class TokenLabel;

// One activity of the report: its sync state as a small circle, its title and type,
// the first two lines of its description, and an edit button while the pointer is over
// it. Clicking elsewhere on the card does nothing.
class ActivityCard : public QWidget
{
    Q_OBJECT
public:
    ActivityCard(LocalDcrLine line, std::function<void()> onEdit, QWidget *parent = nullptr);

    const LocalDcrLine &line() const { return m_line; }
    bool isHovered() const { return m_hovered; }
    OVButton *editButton() const { return m_edit; }
    // What the card shows of a description: tags dropped, entities decoded, trimmed.
    static QString previewText(const QString &html);
    // "Today" for "today", "Planned" for anything else.
    static QString typeLabel(const QString &activityType);
    // Green when synced, red when the server refused it, orange while it waits.
    static OVDynamicColor statusColor(const QString &syncStatus);
    static QString statusToolTip(const QString &syncStatus);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(bool hovered);

    LocalDcrLine m_line;
    std::function<void()> m_onEdit;
    bool m_hovered = false;
    OVButton *m_edit = nullptr;
};

