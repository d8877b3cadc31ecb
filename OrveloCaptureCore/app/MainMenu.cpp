#include "app/MainMenu.h"

#include "app/MenuActions.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "ui/EditingActionEvent.h"
#include "ui/StandardEditingShortcut.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

QWidget *focusTarget()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return nullptr;
    return window->focusWidget() ? window->focusWidget() : window;
}

QAction *addItem(QMenu *menu, const QString &title, const QKeySequence &key, std::function<void()> action,
                 bool enabled = true)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(key);
    item->setEnabled(enabled && bool(action));
    if (action)
        QObject::connect(item, &QAction::triggered, menu, [action] { action(); });
    return item;
}

void addEditingItem(QMenu *menu, const QString &title, const QKeySequence &key, EditingAction action)
{
    addItem(menu, title, key, [action] {
        if (QWidget *target = focusTarget())
            performEditingAction(target, action);
    });
}

QKeySequence ctrl(Qt::Key key, Qt::KeyboardModifiers extra = {})
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, key));
}

} // namespace

MainMenu::MainMenu(MenuActions &actions, NotificationCenter &notifications, QObject *parent)
    : QObject(parent), m_actions(actions)
{
    notifications.observe(HotkeyNotifications::hotkeyBindingsChanged, this, [this](const QVariantMap &) {
        QMetaObject::invokeMethod(this, &MainMenu::rebuild, Qt::QueuedConnection);
    });
}

MainMenu::~MainMenu()
{
    delete m_menuBar;
}

QMenu *MainMenu::buildCaptureMenu(MenuActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Capture"), parent);
    MenuActions *a = &actions;
    const MenuActions::Services &s = actions.services();
    actions.applyKeyEquivalent(
        addItem(menu, QStringLiteral("Capture Screen"), {}, [a] { a->captureScreenFromMenu(); }, bool(s.capture)),
        HotkeyAction::CaptureFullScreen);
    actions.applyKeyEquivalent(addItem(menu, QStringLiteral("Capture Region"), {}, [a] { a->captureRegionFromMenu(); },
                                       bool(s.captureRegionInteractive)),
                               HotkeyAction::CaptureRegion);
    actions.applyKeyEquivalent(addItem(menu, QStringLiteral("Capture Window…"), {},
                                       [a] { a->captureWindowFromMenu(); }, bool(s.pickAndCaptureWindow)),
                               HotkeyAction::CaptureWindow);
    menu->addSeparator();
    actions.applyKeyEquivalent(addItem(menu, QStringLiteral("Record Screen"), {}, [a] { a->recordScreenFromMenu(); },
                                       bool(s.startFullDisplayRecording)),
                               HotkeyAction::RecordScreen);
    actions.applyKeyEquivalent(addItem(menu, QStringLiteral("Record Region"), {}, [a] { a->recordRegionFromMenu(); },
                                       bool(s.startRegionRecording)),
                               HotkeyAction::RecordRegion);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Record SOP"), {}, [a] { a->recordTourFromMenu(); }, bool(s.requestTourRecording));
    addItem(menu, QStringLiteral("Edit SOP…"), {}, [a] { a->editTourFromMenu(); }, bool(s.openTourPicker));
    return menu;
}

QMenu *MainMenu::buildWindowMenu(MenuActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Window"), parent);
    MenuActions *a = &actions;
    const bool canOpen = bool(actions.services().openMainWindow);
    static const struct
    {
        const char *title;
        MainSection section;
    } sections[] = {{"Capture", MainSection::screenshot}, {"Record", MainSection::record}, {"SOPs", MainSection::sop}};
    for (const auto &entry : sections) {
        QAction *item = addItem(menu, QString::fromUtf8(entry.title), {}, {}, canOpen);
        item->setData(MainSections::rawValue(entry.section));
        item->setEnabled(canOpen);
        QObject::connect(item, &QAction::triggered, menu, [a, item] { a->openMainWindowSection(item); });
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("Settings"), {}, [a] { a->openSettingsFromMenu(); }, canOpen);
    return menu;
}

QMenu *MainMenu::buildHelpMenu(MenuActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Help"), parent);
    MenuActions *a = &actions;
    addItem(menu, QStringLiteral("Documentation"), {}, [a] { a->openDocumentation(); },
            bool(actions.services().openDocumentation));
    menu->addSeparator();
    addItem(menu, QStringLiteral("Report an Issue…"), {}, [a] { a->reportIssue(); });
    return menu;
}

QMenuBar *MainMenu::build(MenuActions &actions, QWidget *parent)
{
    auto *bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("mainMenu"));
    bar->setNativeMenuBar(false);
    MenuActions *a = &actions;
    const MenuActions::Services &s = actions.services();

    // Linux menu bars have no application menu named by the system; it carries the
    // application's name.
    QMenu *app = bar->addMenu(QStringLiteral("Orvelo Desktop"));
    addItem(app, QStringLiteral("About Orvelo Desktop"), {}, [a] { a->openAboutFromMenu(); }, bool(s.openMainWindow));
    app->addSeparator();
    addItem(app, QStringLiteral("Settings…"), ctrl(Qt::Key_Comma), [a] { a->openSettingsFromMenu(); },
            bool(s.openMainWindow));
    addItem(app, QStringLiteral("Permissions…"), {}, [a] { a->openPermissionsFromMenu(); },
            bool(s.openPermissions));
    addItem(app, QStringLiteral("Check for Updates…"), {}, [a] { a->checkForUpdates(); }, bool(s.checkForUpdates));
    app->addSeparator();
    addItem(app, QStringLiteral("Quit Orvelo Desktop"), ctrl(Qt::Key_Q), [a] { a->quitFromMenu(); }, bool(s.quit));

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    addItem(file, QStringLiteral("Open…"), ctrl(Qt::Key_O), [a] { a->openFileFromMenu(); }, bool(s.openFile));
    QAction *save = addItem(file, QStringLiteral("Save"), ctrl(Qt::Key_S), [a] { a->saveFromMenu(); });
    QAction *saveAs = addItem(file, QStringLiteral("Save As…"), ctrl(Qt::Key_S, Qt::ShiftModifier),
                              [a] { a->saveAsFromMenu(); });
    // Saving is offered while the focus is in something that saves (an editor).
    const auto followFocus = [save, saveAs] {
        const bool can = MenuActions::canSave();
        save->setEnabled(can);
        saveAs->setEnabled(can);
    };
    followFocus();
    QObject::connect(qApp, &QApplication::focusChanged, bar, followFocus);

    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    addEditingItem(edit, QStringLiteral("Undo"), ctrl(Qt::Key_Z), EditingAction::Undo);
    addEditingItem(edit, QStringLiteral("Redo"), ctrl(Qt::Key_Z, Qt::ShiftModifier), EditingAction::Redo);
    edit->addSeparator();
    addEditingItem(edit, QStringLiteral("Cut"), ctrl(Qt::Key_X), EditingAction::Cut);
    addEditingItem(edit, QStringLiteral("Copy"), ctrl(Qt::Key_C), EditingAction::Copy);
    addEditingItem(edit, QStringLiteral("Paste"), ctrl(Qt::Key_V), EditingAction::Paste);
    // Delete answers the plain Backspace key: the focus widget gets that key as if the
    // menu had not taken it. A widget that does not take the key hands it back to the
    // shortcut map, which would trigger this item again: that second delivery is
    // dropped, so Backspace where nothing deletes does nothing.
    addItem(edit, QStringLiteral("Delete"), QKeySequence(Qt::Key_Backspace), [] {
        static bool delivering = false;
        QWidget *target = focusTarget();
        if (!target || delivering)
            return;
        delivering = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        delivering = false;
    });
    edit->addSeparator();
    addEditingItem(edit, QStringLiteral("Select All"), ctrl(Qt::Key_A), EditingAction::SelectAll);

    bar->addMenu(buildCaptureMenu(actions, bar));
    bar->addMenu(buildWindowMenu(actions, bar));
    bar->addMenu(buildHelpMenu(actions, bar));
    return bar;
}

void MainMenu::install(QWidget *window)
{
    m_window = window;
    rebuild();
}

void MainMenu::rebuild()
{
    QMenuBar *old = m_menuBar;
    m_menuBar = build(m_actions, m_window);
    if (m_window && m_window->layout())
        m_window->layout()->setMenuBar(m_menuBar);
    if (old)
        old->deleteLater();
}
