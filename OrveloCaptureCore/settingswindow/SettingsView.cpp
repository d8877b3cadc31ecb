#include "settingswindow/SettingsView.h"

#include "settingswindow/SettingsPanel.h"
#include "ui/Appearance.h"
#include "ui/OV.h"
#include "ui/OVTextField.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchFrame.h"
#include "ui/SketchRect.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenFill.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QtMath>
#include <QVBoxLayout>

namespace {

constexpr qreal itemRadius = 8;
constexpr qreal glyphSize = 15;
constexpr int iconColumn = 20;
constexpr int itemGap = 8;
constexpr QMargins itemInsets{8, 7, 8, 7};
constexpr qreal titleSize = 13.5;

} // namespace

SettingsSidebarItem::SettingsSidebarItem(SettingsTab tab, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_tab(tab), m_selected(selected)
{
    setText(settingsTabTitle(tab));
    setObjectName(QStringLiteral("sidebarItem") + settingsTabTitle(tab));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsSidebarItem::sizeHint() const
{
    const QFontMetrics metrics(OrveloType::face(OrveloFace::PoppinsRegular, titleSize));
    const int height = qMax(metrics.height(), qCeil(RXIcon::glyphSize(settingsTabIcon(m_tab).rawValue(), glyphSize).height()));
    return {itemInsets.left() + iconColumn + itemGap + metrics.horizontalAdvance(text()) +
                itemInsets.right(),
            itemInsets.top() + height + itemInsets.bottom()};
}

bool SettingsSidebarItem::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QAbstractButton::event(event);
}

void SettingsSidebarItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected)
        painter.fillPath(SketchRect(itemRadius).path(QRectF(rect())), OV::navy.resolved(this));
    const QRect content = rect().marginsRemoved(itemInsets);
    const QColor iconColor = m_selected ? QColor(Qt::white) : OV::inkSoft.resolved(this);
    const QColor titleColor = m_selected ? QColor(Qt::white) : OV::ink.resolved(this);
    RXIcon::paintGlyph(painter, QRectF(content.left(), content.top(), iconColumn, content.height()),
                       settingsTabIcon(m_tab).rawValue(), glyphSize, iconColor);
    painter.setFont(OrveloType::face(OrveloFace::PoppinsRegular, titleSize));
    painter.setPen(titleColor);
    const QRect titleRect = content.adjusted(iconColumn + itemGap, 0, 0, 0);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(OV::navy.resolved(this), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(SketchRect(itemRadius).path(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }
}

SettingsView::SettingsView(SettingsServices services, SettingsTab selectedTab, QWidget *parent)
    : QWidget(parent), m_selectedTab(selectedTab)
{
    setObjectName(QStringLiteral("settingsView"));
    // The Settings window is made at this size. A section of the main window gets what the
    // window leaves it, down to the window's own minimum: insisting on more there would
    // cut the view off at the window's edges; the panel scrolls instead.
    if (!parent || parent->isWindow())
        setMinimumSize(minimumViewSize);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    auto *divider = new TokenRule(OV::lineSoft, 1, 0, this);
    divider->setMaximumHeight(QWIDGETSIZE_MAX);
    divider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(divider);
    m_panel = new SettingsPanel(std::move(services), selectedTab, this);
    row->addWidget(m_panel, 1);
}

QList<SettingsTab> SettingsView::filteredTabs(const QString &query)
{
    QList<SettingsTab> tabs;
    const QString needle = query.toLower();
    for (SettingsTab tab : allSettingsTabs) {
        if (needle.isEmpty() || settingsTabTitle(tab).toLower().contains(needle))
            tabs.append(tab);
    }
    return tabs;
}

void SettingsView::setSelectedTab(SettingsTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    m_panel->setTab(tab);
    rebuildSidebarList();
    Q_EMIT selectedTabChanged(tab);
}

QString SettingsView::searchQuery() const
{
    return m_search->text();
}

void SettingsView::setSearchQuery(const QString &query)
{
    m_search->setText(query);
}

QWidget *SettingsView::makeSidebar()
{
    auto *sidebar = new TokenFill(OV::surface2, this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *frameHolder = new QWidget(sidebar);
    auto *holderLayout = new QVBoxLayout(frameHolder);
    holderLayout->setContentsMargins(8, 8, 8, 8);
    // Framed as a form text field is.
    auto *frame = new SketchFrame(OVTextField::radius, OVTextField::outlineWidth, OV::surface,
                                  OV::lineSoft, frameHolder);
    auto *frameRow = new QHBoxLayout(frame);
    frameRow->setContentsMargins(9, 5, 9, 5);
    frameRow->setSpacing(6);
    frameRow->addWidget(
        new RXIcon(systemSymbolGlyph(SystemSymbol::magnifyingglass), 12, OV::inkFaint, frame));
    m_search = new QLineEdit(frame);
    m_search->setObjectName(QStringLiteral("settingsSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search settings\u2026"));
    m_search->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 14));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette transparent = m_search->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(transparent);
    frameRow->addWidget(m_search, 1);
    holderLayout->addWidget(frame);
    column->addWidget(frameHolder);
    column->addWidget(new TokenRule(OV::lineSoft, 1, sidebar));

    auto *scroll = new QScrollArea(sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("settingsSidebarList"));
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(4, 4, 4, 4);
    m_listLayout->setSpacing(2);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, &SettingsView::rebuildSidebarList);
    rebuildSidebarList();
    return sidebar;
}

void SettingsView::rebuildSidebarList()
{
    for (SettingsSidebarItem *item : std::as_const(m_items))
        item->deleteLater();
    m_items.clear();
    while (QLayoutItem *item = m_listLayout->takeAt(0))
        delete item;
    for (SettingsTab tab : filteredTabs(m_search->text())) {
        auto *item = new SettingsSidebarItem(tab, tab == m_selectedTab, m_list);
        connect(item, &QAbstractButton::clicked, this, [this, tab] { setSelectedTab(tab); });
        m_listLayout->addWidget(item);
        m_items.append(item);
    }
    m_listLayout->addStretch(1);
}
