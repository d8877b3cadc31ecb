#include "mainwindow/RailView.h"

#include "mainwindow/RailButton.h"
#include "ui/OV.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int groupInset = 6;

} // namespace

RailView::RailView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rail"));
    setFixedWidth(railWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, groupInset, 0, groupInset);
    column->setSpacing(0);

    m_top = new QVBoxLayout;
    m_top->setSpacing(0);
    column->addLayout(m_top);
    column->addStretch(1);

    m_foot = new QWidget(this);
    auto *foot = new QVBoxLayout(m_foot);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(0);
    for (MainSection section : {MainSection::about, MainSection::settings}) {
        RailButton *button = makeButton(section, true);
        foot->addWidget(button);
        m_footButtons.append(button);
    }
    m_avatarSlot = new QVBoxLayout;
    m_avatarSlot->setContentsMargins(0, 0, 0, 0);
    foot->addLayout(m_avatarSlot);
    column->addWidget(m_foot);
}

RailButton *RailView::makeButton(MainSection section, bool fromFoot)
{
    auto *button = new RailButton(MainSections::icon(section), MainSections::title(section), this);
    button->setActive(m_active == section);
    connect(button, &QAbstractButton::clicked, this,
            [this, section, fromFoot] { Q_EMIT sectionClicked(section, fromFoot); });
    return button;
}

void RailView::setTopSections(const QList<MainSection> &sections)
{
    if (sections == topSections())
        return;
    qDeleteAll(m_topButtons);
    m_topButtons.clear();
    for (MainSection section : sections) {
        RailButton *button = makeButton(section, false);
        button->setProperty("section", int(section));
        m_top->addWidget(button);
        m_topButtons.append(button);
    }
}

QList<MainSection> RailView::topSections() const
{
    QList<MainSection> sections;
    for (RailButton *button : m_topButtons)
        sections.append(MainSection(button->property("section").toInt()));
    return sections;
}

void RailView::setActiveSection(std::optional<MainSection> section)
{
    m_active = section;
    const QList<MainSection> top = topSections();
    for (int i = 0; i < m_topButtons.size(); ++i)
        m_topButtons[i]->setActive(section == top[i]);
    m_footButtons[0]->setActive(section == MainSection::about);
    m_footButtons[1]->setActive(section == MainSection::settings);
}

void RailView::setFootVisible(bool visible)
{
    m_foot->setVisible(visible);
}

bool RailView::isFootVisible() const
{
    return !m_foot->isHidden();
}

void RailView::setAvatar(QWidget *avatar)
{
    // Signing out from the avatar's own menu replaces it; it goes once the menu is done.
    if (m_avatar) {
        m_avatar->hide();
        m_avatarSlot->removeWidget(m_avatar);
        m_avatar->deleteLater();
    }
    m_avatar = avatar;
    if (avatar)
        m_avatarSlot->addWidget(avatar, 0, Qt::AlignHCenter);
}

RailButton *RailView::button(MainSection section) const
{
    const QList<MainSection> top = topSections();
    const qsizetype index = top.indexOf(section);
    if (index >= 0)
        return m_topButtons[index];
    if (isFootVisible() && section == MainSection::about)
        return m_footButtons[0];
    if (isFootVisible() && section == MainSection::settings)
        return m_footButtons[1];
    return nullptr;
}

void RailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), OV::navy.resolved(this));
    // The trailing edge: a thin shadow line against the content.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), QColor(0, 0, 0, qRound(255 * 0.25)));
}
