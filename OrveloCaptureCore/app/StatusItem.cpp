#include "app/StatusItem.h"

#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "app/TrayPopover.h"
#include "ui/ColorSchemeSource.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <cstring>

namespace {

// The brand mark's shape: its 44 × 44 alpha values row by row, compressed as
// qCompress writes them. Only the shape counts (it is tinted where it is drawn), and
// raw values need no image decoder: the first PNG decoded makes Qt scan its image
// plugins, some 5 ms of every start.
constexpr int menuBarIconSide = 44;
const char menuBarIconBase64[] =
    "AAAHkHjavZVNSBtREMc3tjEbEakbwc2pImnpwQRFCB4EEdSC2Oom4KmHUBNQT+LBSy+iIVLUCj3Vs6Irfhy8iEjO0d5EQbxYpIqB"
    "0ETJkg822a11Zjdvs297dC7J/Oa/b2fmvXnLMM9irG988zynqmrufHPcx/5H6RwQb2RVM/lGHHBaKG0dW1nVaNmtDhv19ZFr1WzX"
    "EUoi9cs5lWa55XqTdEVW6SavVInZJUJavk/elwnxkjGNMT2B/Mn8qP+tf3T+JK+nMUZK268Ql+IBF1RucwXiJaRX7UQGGwgLMY5Y"
    "gYsVkG9Usuh7AFScM2bGzhUh8NCnodp1rClW3Us2hjWu1yJpw004chEy98TXLz6GO8ItaUMcgX7lBUL6Jq6o6q8PjADdkCPI1+DZ"
    "BGeq9tLzKgHBNQycgjtLLPsuCewzMwt/TjEAp6tEpuD9A5IJRoAmZzEAON1JaHl4l/Se6UxD2KC9bSW7FfrXcuWHk2m9pWhTXlL7"
    "8tPP35fRx2q9KYMWNkceMk4J99r94vF3CBpaRHwBT85QJ2sGghfo7oG7Txtbdh+Ce+hPwaZneina3gwclSn0/dh4sc4krRMhlPQj"
    "cCAoTNZUSWsm8QSLDg0FcVzSAeNtYAvgRuSDOms4xPN/F3YQUkf4DvlhQ4X2ZxBKqy06bFmVkGb6iRXsC4o2tAfNyJoPNKQs2MnM"
    "mrb1QBhRWH98u8lYMb+jRaJIohrY4as76d7F0DSCafR33eYd4r8/3T1nHvQ9Z0/T/o2n3tTBhCQdd+t+97EkJT7aLW7rxq6uRmvX"
    "uHDPyLAQqJgwPNJj9REISUrZaIoUstAuUm7qRQvtYMokTQ0+w4fyL7/YxX4=";

QKeySequence withCtrl(Qt::Key key)
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
}

} // namespace

StatusItem::StatusItem(MenuActions &actions, QObject *parent) : QObject(parent), m_actions(actions) {}

StatusItem::~StatusItem()
{
    delete m_menu;
}

void StatusItem::followDesktopScheme(ColorSchemeSource &scheme)
{
    m_desktopScheme = &scheme;
    const auto apply = [this] {
        if (m_tray)
            m_tray->setIcon(currentIcon());
    };
    connect(&scheme, &ColorSchemeSource::changed, this, apply);
    apply();
}

QIcon StatusItem::currentIcon() const
{
    return menuBarIcon(m_desktopScheme && m_desktopScheme->prefersDark());
}

QImage StatusItem::menuBarIconImage()
{
    static const QImage image = [] {
        const QByteArray alpha = qUncompress(QByteArray::fromBase64(QByteArray(menuBarIconBase64)));
        if (alpha.size() != menuBarIconSide * menuBarIconSide)
            return QImage();
        QImage shape(menuBarIconSide, menuBarIconSide, QImage::Format_Alpha8);
        for (int row = 0; row < menuBarIconSide; ++row)
            std::memcpy(shape.scanLine(row), alpha.constData() + row * menuBarIconSide, menuBarIconSide);
        return shape;
    }();
    return image;
}

QIcon StatusItem::menuBarIcon(bool darkPanel)
{
    const QImage shape = menuBarIconImage();
    if (shape.isNull())
        return {};
    // A template image: the shape in the panel's text colour, like the desktop's own
    // symbolic icons.
    QImage tinted(shape.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawImage(0, 0, shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), darkPanel ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1f, 0x1f, 0x1f));
    painter.end();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(tinted.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    icon.addPixmap(QPixmap::fromImage(tinted));
    return icon;
}

QMenu *StatusItem::makeTrayMenu(MenuActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("trayMenu"));
    MenuActions *a = &actions;
    const MenuActions::Services &s = actions.services();
    const auto add = [menu](const QString &title, std::function<void()> action, bool enabled) {
        QAction *item = menu->addAction(title);
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, menu, [action] { action(); });
        return item;
    };

    actions.applyKeyEquivalent(add(QStringLiteral("New Screenshot (Fullscreen)"), [a] { a->captureScreenFromMenu(); },
                                   bool(s.capture)),
                               HotkeyAction::CaptureFullScreen);
    actions.applyKeyEquivalent(add(QStringLiteral("New Screenshot (Region)"), [a] { a->captureRegionFromMenu(); },
                                   bool(s.captureRegionInteractive)),
                               HotkeyAction::CaptureRegion);
    actions.applyKeyEquivalent(add(QStringLiteral("New Recording (Fullscreen)"), [a] { a->recordScreenFromMenu(); },
                                   bool(s.startFullDisplayRecording)),
                               HotkeyAction::RecordScreen);
    actions.applyKeyEquivalent(add(QStringLiteral("New Recording (Region)"), [a] { a->recordRegionFromMenu(); },
                                   bool(s.startRegionRecording)),
                               HotkeyAction::RecordRegion);
    menu->addSeparator();
    QAction *open = menu->addAction(QStringLiteral("Open Orvelo Desktop"));
    open->setData(QStringLiteral("screenshot"));
    open->setEnabled(bool(s.openMainWindow));
    QObject::connect(open, &QAction::triggered, menu, [a, open] { a->openMainWindowSection(open); });
    add(QStringLiteral("Settings…"), [a] { a->openSettingsFromMenu(); }, bool(s.openMainWindow))
        ->setShortcut(withCtrl(Qt::Key_Comma));
    menu->addSeparator();
    menu->addMenu(MainMenu::buildCaptureMenu(actions, menu));
    menu->addMenu(MainMenu::buildWindowMenu(actions, menu));
    menu->addMenu(MainMenu::buildHelpMenu(actions, menu));
    add(QStringLiteral("About Orvelo Desktop"), [a] { a->openAboutFromMenu(); }, bool(s.openMainWindow));
    add(QStringLiteral("Check for Updates…"), [a] { a->checkForUpdates(); }, bool(s.checkForUpdates));
    menu->addSeparator();
    add(QStringLiteral("Quit Orvelo Desktop"), [a] { a->quitFromMenu(); }, bool(s.quit))->setShortcut(withCtrl(Qt::Key_Q));
    return menu;
}

void StatusItem::applyMenuBarVisibility(bool visible)
{
    if (visible && !m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setIcon(currentIcon());
        m_tray->setToolTip(iconDescription);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { iconActivated(int(reason)); });
        rebuildMenu();
        m_tray->show();
    } else if (!visible && m_tray) {
        if (m_popover)
            m_popover->close();
        m_tray->hide();
        m_tray.reset();
        delete m_menu;
    }
}

void StatusItem::setPopoverContent(std::function<QWidget *(QWidget *parent)> makeContent,
                                   std::function<void()> opened)
{
    m_popover = std::make_unique<TrayPopover>(std::move(makeContent), std::move(opened));
}

void StatusItem::iconActivated(int reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_popover) {
        m_popover->toggle(m_tray ? m_tray->geometry() : QRect());
        return;
    }
    // Without a popover a plain click opens the menu, as the context menu alone would
    // need the right button on some panels.
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void StatusItem::observeMenuBarVisibility(SettingsStore &settings)
{
    connect(&settings, &SettingsStore::settingChanged, this, [this, store = &settings](const QString &key) {
        if (key != SettingsKeys::menuBarIcon)
            return;
        // Applied after the setter has returned, on the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, store] { applyMenuBarVisibility(store->menuBarIconVisible()); }, Qt::QueuedConnection);
    });
}

void StatusItem::observeHotkeyBindingsForMenus(NotificationCenter &notifications)
{
    if (m_observingBindings)
        return;
    m_observingBindings = true;
    notifications.observe(HotkeyNotifications::hotkeyBindingsChanged, this, [this](const QVariantMap &) {
        QMetaObject::invokeMethod(this, &StatusItem::rebuildMenu, Qt::QueuedConnection);
    });
}

void StatusItem::rebuildMenu()
{
    if (!m_tray)
        return;
    QMenu *old = m_menu;
    m_menu = makeTrayMenu(m_actions);
    m_tray->setContextMenu(m_menu);
    if (old)
        old->deleteLater();
}
