#pragma once

#include "shell/MainSection.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class RailButton;

// The navy column of section buttons down the main window's left side: the upper
// group of sections at the top; at the foot, while signed in, About, Settings and the
// account's avatar button. It only shows; the window decides what a click does.
class RailView : public QWidget
{
    Q_OBJECT
public:
    explicit RailView(QWidget *parent = nullptr);

    static constexpr int railWidth = 52;

    void setTopSections(const QList<MainSection> &sections);
    QList<MainSection> topSections() const;
    // The section whose button is marked; none marks no button.
    void setActiveSection(std::optional<MainSection> section);
    // The foot: About, Settings and the avatar, shown only while signed in.
    void setFootVisible(bool visible);
    bool isFootVisible() const;
    // Replaces the avatar button; the rail takes ownership. Null leaves its spot empty.
    void setAvatar(QWidget *avatar);
    QWidget *avatar() const { return m_avatar; }

    // The button of a section, in the upper group or at the foot; null when not shown.
    RailButton *button(MainSection section) const;

Q_SIGNALS:
    // A section button was clicked; `fromFoot` for About and Settings at the foot.
    void sectionClicked(MainSection section, bool fromFoot);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RailButton *makeButton(MainSection section, bool fromFoot);

    QVBoxLayout *m_top;
    QWidget *m_foot;
    QVBoxLayout *m_avatarSlot;
    QList<RailButton *> m_topButtons;
    QList<RailButton *> m_footButtons;
    QPointer<QWidget> m_avatar;
    std::optional<MainSection> m_active;
};
