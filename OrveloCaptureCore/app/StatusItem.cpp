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

namespace {

// The brand mark as a one-colour 44 × 44 RGBA PNG on transparency; only its shape
// counts, it is tinted where it is drawn.
const char menuBarIconBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAACwAAAAsCAYAAAAehFoBAAADtUlEQVRYw+3Zz2vcRRgG8E9i0yRNEVuFtidDqRWqFnsRKlFBtKcq"
    "NP4DBZODgh569VZKRKgV9OTBU0uJtD1LLCL2YMRb7UHqIRoRErA0to1JStLUw7xrduP35+4qHvrAsBtm5nme73znfd+ZDQ/w76Kn"
    "w/kD2I/n8RKewV4MNo1Zxgyu4Rt8i5+w8l8+6CCOYBK/YRX3K7TVGD8Z8wfrCtdFDw7hc9ypaDKv3QmeQzp/05kYwDhmOzS6uc0G"
    "70A3zW7Hh1jqstlGWwr+7d0y+5Hq+7Tdtho6HZkewOmaZu/hD8zH572apk8r2B5lm/1NfKI8mlfwA76U0tcvYfYRDEvp7ggOKt+r"
    "y3gHn9Vd3Wel/Fm0Imv4CqN4tGABeqJ/NMavlfDOhH5lDOB8CekKJrCz5kLsjHkrJfznK7yNv/EKbhWQ3cXJOoQZC3IyePI0boWP"
    "UmzFOcVBNdGB2WbTE4qD8lz4KcTTiovDZWk/1sEevIUP8J4UfKTtcblAazb8FGJcfhpbxrGaZp+QAm29iednvBb9x4I3L82Nlwmc"
    "LXjiafWCrCh4r2OflPqmCzTPNhP2ZogclI8p3KxheBgv5/Ttx4tSvp4q4Gjxk2V4b87Ee7hawyz0RctDf3xeDf4stPjJMpxXy2/j"
    "15qGf5fOv1n4UyoQgvd2zrgWP72qYxkLNQ3PSweazWYaKetK/L0Q/KXYUkN8K4ZqGhbG1vCulN6WcAFnmkwOqZBv85BXfVZxtE3O"
    "Him7PB6mH9rUf1R+Kr3bPDBrS8zIxhYcaNPwfSm7zGLOPwPsgPy33eIny/CPBcIjunyVCb6Rgv4WP1mGr0hVKQsv4HCXDR8O3iys"
    "2wjMXDwnRXde5ZnEti6Z3RZ8eVrz4acQ/SUkK3hbvZSYhd7gKToXT9ooLoV4Q/6BpBFAo9r/PaEn5t8s0FgOH5XwsFTfi24Ecxir"
    "ugJN6I95cyX8U+GjMl6VKlAR6SI+lQ45VTAc4xdLeBdCvxb68L7Wc2xe+wK7Svh2xbgyrvXQ7dMGHpPKaBWRsRKusYoPfyF028Zu"
    "XKwgdKqE51QFjouh1zH24FKJ2IkSjhMl8y+FTtewGx/L/kHwmnTdKcK+GJd1nT/TrZXdjEEpN05Lkb6I7xSfBZoxEuMbc6fxuhoB"
    "1m7i34En4/t19Q72ncxty/CgVN93SK+0tyZPI6v0hNnvVbxttIvj0utcl8617bb14DleR7zOFamBp2xclTr938RQ8FVGOyeur3Gj"
    "Q6MN3Ai+B/jf4C+lPCtFDcCV6wAAAABJRU5ErkJggg==";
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
    static const QImage image = QImage::fromData(QByteArray::fromBase64(QByteArray(menuBarIconBase64)), "PNG");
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
