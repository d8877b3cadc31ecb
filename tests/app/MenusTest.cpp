// The tray menu and the main menu: their items with the global shortcuts as key
// equivalents, rebuilt when a binding changes; the sign-in gate in front of the
// actions; the tray icon following its setting; and a screenshot taken from the tray
// menu on the real display landing in the capture history.

#include "account/AuthGate.h"
#include "app/MainMenu.h"
#include "app/MenuActions.h"
#include "app/StatusItem.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/HotkeyBindings.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class Bindings final : public HotkeyBindingTable
{
public:
    QHash<HotkeyAction, HotkeyCombo> overrides;
    void migrateAddScreenshotDefaultIfNeeded() override {}
    HotkeyCombo combo(HotkeyAction action) const override { return overrides.value(action, action.defaultCombo()); }
    void removeAllBindings() override {}
    void bind(const HotkeyCombo &, std::function<void()>) override {}
};

class Connection final : public AuthCredentialStore
{
public:
    bool configured = false;
    bool isConfigured() const override { return configured; }
    void logout() override { configured = false; }
};

class Granted final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return true; }
};

// "Title<TAB>Shortcut" per item, "—" for a separator and "Title >" for a submenu, with
// "(off)" after a disabled item.
QStringList describe(const QMenu &menu)
{
    QStringList lines;
    for (const QAction *item : menu.actions()) {
        if (item->isSeparator()) {
            lines.append(s("—"));
            continue;
        }
        QString line = item->text();
        if (item->menu())
            line += s(" >");
        if (!item->shortcut().isEmpty())
            line += u'\t' + item->shortcut().toString(QKeySequence::PortableText);
        if (!item->isEnabled())
            line += s(" (off)");
        lines.append(line);
    }
    return lines;
}

QAction *item(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

QMenu *submenu(const QMenuBar &bar, const QString &title)
{
    for (QAction *action : bar.actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

class MenusTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));
        gate.presentLogin = [this] { ++loginShown; };
    }

    void TearDown() override { QTest::qWait(20); }

    // Every service given, each noting what it was asked for.
    MenuActions::Services services(CaptureCoordinator *capture = nullptr)
    {
        MenuActions::Services s;
        s.gate = &gate;
        s.hotkeys = &bindings;
        s.defaults = &defaults;
        s.capture = capture;
        s.captureRegionInteractive = [this] { asked.append(QStringLiteral("region")); };
        s.pickAndCaptureWindow = [this] { asked.append(QStringLiteral("window")); };
        s.startFullDisplayRecording = [this] { asked.append(QStringLiteral("record screen")); };
        s.startRegionRecording = [this] { asked.append(QStringLiteral("record region")); };
        s.requestTourRecording = [this] { asked.append(QStringLiteral("record SOP")); };
        s.openTourPicker = [this] { asked.append(QStringLiteral("SOP picker")); };
        s.openMainWindow = [this](std::optional<MainSection> section) {
            asked.append(QStringLiteral("main window ") +
                         (section ? MainSections::rawValue(*section) : QStringLiteral("as it was")));
        };
        s.checkForUpdates = [this] { asked.append(QStringLiteral("updates")); };
        s.openDocumentation = [this](const QString &path) { asked.append(QStringLiteral("docs ") + path); };
        s.openUrl = [this](const QUrl &url) { asked.append(QStringLiteral("open ") + url.toString()); };
        s.quit = [this] { asked.append(QStringLiteral("quit")); };
        return s;
    }

    Connection connection;
    AuthGate gate{connection, center};
    Bindings bindings;
    QStringList asked;
    int loginShown = 0;
};

TEST_F(MenusTest, TheTrayMenuListsItsItemsWithTheBoundShortcuts)
{
    connection.configured = true;
    gate.refresh();
    MenuActions actions(services());
    std::unique_ptr<QMenu> tray(StatusItem::makeTrayMenu(actions));
    EXPECT_EQ(describe(*tray), (QStringList{
                                   s("New Screenshot (Fullscreen)\tCtrl+Shift+6 (off)"), // no capture coordinator given
                                   s("New Screenshot (Region)\tCtrl+Shift+7"),
                                   s("New Recording (Fullscreen)\tCtrl+Shift+9"),
                                   s("New Recording (Region)\tCtrl+Shift+5"),
                                   s("—"),
                                   s("Open Orvelo Desktop"),
                                   s("Settings…\tCtrl+,"),
                                   s("—"),
                                   s("Capture >"),
                                   s("Window >"),
                                   s("Help >"),
                                   s("About Orvelo Desktop"),
                                   s("Check for Updates…"),
                                   s("—"),
                                   s("Quit Orvelo Desktop\tCtrl+Q"),
                               }));

    // Screen recording, SOP recording and the updater are not there yet: their
    // items cannot be chosen.
    MenuActions::Services bare = services();
    bare.startFullDisplayRecording = nullptr;
    bare.startRegionRecording = nullptr;
    bare.requestTourRecording = nullptr;
    bare.checkForUpdates = nullptr;
    MenuActions without(bare);
    std::unique_ptr<QMenu> limited(StatusItem::makeTrayMenu(without));
    EXPECT_FALSE(item(*limited, s("New Recording (Fullscreen)"))->isEnabled());
    EXPECT_FALSE(item(*limited, s("Check for Updates…"))->isEnabled());
    EXPECT_FALSE(item(*item(*limited, s("Capture"))->menu(), s("Record SOP"))->isEnabled());
}

TEST_F(MenusTest, TheMainMenuHoldsTheApplicationFileEditCaptureWindowAndHelpMenus)
{
    MenuActions actions(services());
    std::unique_ptr<QMenuBar> bar(MainMenu::build(actions));
    QStringList titles;
    for (QAction *menu : bar->actions())
        titles.append(menu->text());
    EXPECT_EQ(titles, (QStringList{s("Orvelo Desktop"), s("File"), s("Edit"), s("Capture"), s("Window"), s("Help")}));
    EXPECT_EQ(describe(*submenu(*bar, s("Orvelo Desktop"))),
              (QStringList{s("About Orvelo Desktop"), s("—"), s("Settings…\tCtrl+,"), s("Permissions… (off)"),
                           s("Check for Updates…"), s("—"),
                           s("Quit Orvelo Desktop\tCtrl+Q")}));
    EXPECT_EQ(describe(*submenu(*bar, s("File"))),
              (QStringList{s("Open…\tCtrl+O (off)"), s("Save\tCtrl+S (off)"), s("Save As…\tCtrl+Shift+S (off)")}));
    EXPECT_EQ(describe(*submenu(*bar, s("Edit"))),
              (QStringList{s("Undo\tCtrl+Z"), s("Redo\tCtrl+Shift+Z"), s("—"), s("Cut\tCtrl+X"), s("Copy\tCtrl+C"),
                           s("Paste\tCtrl+V"), s("Delete\tBackspace"), s("—"), s("Select All\tCtrl+A")}));
    EXPECT_EQ(describe(*submenu(*bar, s("Capture"))),
              (QStringList{s("Capture Screen\tCtrl+Shift+6 (off)"), s("Capture Region\tCtrl+Shift+7"),
                           s("Capture Window…\tCtrl+Shift+8"), s("—"), s("Record Screen\tCtrl+Shift+9"),
                           s("Record Region\tCtrl+Shift+5"), s("—"), s("Record SOP"), s("Edit SOP…")}));
    EXPECT_EQ(describe(*submenu(*bar, s("Window"))),
              (QStringList{s("Capture"), s("Record"), s("SOPs"), s("—"), s("Settings")}));
    EXPECT_EQ(describe(*submenu(*bar, s("Help"))), (QStringList{s("Documentation"), s("—"), s("Report an Issue…")}));
}

TEST_F(MenusTest, BothMenusAreRebuiltWithTheNewBindingsWhenOneChanges)
{
    MenuActions actions(services());
    StatusItem status(actions);
    status.observeHotkeyBindingsForMenus(center);
    status.applyMenuBarVisibility(true);
    MainMenu main(actions, center);
    QWidget window;
    new QVBoxLayout(&window);
    main.install(&window);

    const auto trayKey = [&](const char *title) {
        return item(*status.menu(), s(title))->shortcut().toString(QKeySequence::PortableText);
    };
    const auto mainKey = [&](const char *title) {
        return item(*submenu(*main.menuBar(), s("Capture")), s(title))->shortcut().toString(QKeySequence::PortableText);
    };
    ASSERT_EQ(trayKey("New Screenshot (Fullscreen)"), s("Ctrl+Shift+6"));

    // Unbound; and Control-Option-Shift-Command with R plus the function-key flag,
    // which a menu does not show.
    bindings.overrides[HotkeyAction::CaptureFullScreen] = HotkeyCombo::unbound();
    bindings.overrides[HotkeyAction::RecordRegion] = HotkeyCombo{15, 0x40000 | 0x80000 | 0x20000 | 0x100000 | 0x800000};
    center.post(HotkeyNotifications::hotkeyBindingsChanged);
    QCoreApplication::processEvents();

    EXPECT_EQ(trayKey("New Screenshot (Fullscreen)"), QString());
    EXPECT_EQ(mainKey("Capture Screen"), QString());
    EXPECT_EQ(trayKey("New Recording (Region)"), s("Meta+Ctrl+Alt+Shift+R"));
    EXPECT_EQ(mainKey("Record Region"), s("Meta+Ctrl+Alt+Shift+R"));
    EXPECT_EQ(window.layout()->menuBar(), main.menuBar()) << "the window shows the new menu bar";

    // A key without a menu character gives no key equivalent at all.
    bindings.overrides[HotkeyAction::RecordScreen] = HotkeyCombo{122, 0x100000}; // F1
    center.post(HotkeyNotifications::hotkeyBindingsChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(trayKey("New Recording (Fullscreen)"), QString());
}

TEST_F(MenusTest, SignedOutTheGatedItemsAskForSignInAndDoNothingElse)
{
    MenuActions actions(services());
    std::unique_ptr<QMenu> tray(StatusItem::makeTrayMenu(actions));
    const QStringList gated = {s("New Screenshot (Region)"), s("New Recording (Fullscreen)"),
                               s("New Recording (Region)"), s("Settings…")};
    for (const QString &title : gated)
        item(*tray, title)->trigger();
    QMenu *capture = item(*tray, s("Capture"))->menu();
    item(*capture, s("Capture Window…"))->trigger();
    item(*capture, s("Edit SOP…"))->trigger();
    EXPECT_EQ(loginShown, 6);
    EXPECT_EQ(gate.message(), AuthGate::prompt(AuthGate::Reason::general));

    // Items that need no account still act.
    item(*capture, s("Record SOP"))->trigger();
    item(*tray, s("Open Orvelo Desktop"))->trigger();
    item(*tray, s("Quit Orvelo Desktop"))->trigger();
    EXPECT_EQ(asked, (QStringList{s("record SOP"), s("main window screenshot"), s("quit")}));

    item(*tray, s("New Screenshot (Region)"))->trigger();
    EXPECT_EQ(gate.message(), s("Log in to take screenshots and recordings with Orvelo Desktop."));
}

TEST_F(MenusTest, SignedInEachItemReachesItsService)
{
    connection.configured = true;
    gate.refresh();
    MenuActions actions(services());
    std::unique_ptr<QMenu> tray(StatusItem::makeTrayMenu(actions));
    QMenu *capture = item(*tray, s("Capture"))->menu();
    QMenu *window = item(*tray, s("Window"))->menu();
    QMenu *help = item(*tray, s("Help"))->menu();
    const struct
    {
        QMenu *menu;
        const char *title;
        const char *expected;
    } rows[] = {
        {tray.get(), "New Screenshot (Region)", "region"},
        {tray.get(), "New Recording (Fullscreen)", "record screen"},
        {tray.get(), "New Recording (Region)", "record region"},
        {tray.get(), "Open Orvelo Desktop", "main window screenshot"},
        {tray.get(), "Settings…", "main window settings"},
        {tray.get(), "About Orvelo Desktop", "main window about"},
        {tray.get(), "Check for Updates…", "updates"},
        {capture, "Capture Window…", "window"},
        {capture, "Edit SOP…", "SOP picker"},
        {window, "Record", "main window record"},
        {window, "SOPs", "main window sop"},
        {help, "Documentation", "docs /docs/desktop"},
        {help, "Report an Issue…", "main window as it was"}, // no server address yet
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        asked.clear();
        item(*row.menu, s(row.title))->trigger();
        EXPECT_EQ(asked, QStringList{s(row.expected)});
    }
    EXPECT_EQ(loginShown, 0);

    asked.clear();
    defaults.set(SettingsKeys::odooUrl, s("https://erp.example.com/"));
    item(*help, s("Report an Issue…"))->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith(s("open https://erp.example.com/support/report"))) << qPrintable(asked.first());

    // A section item whose value names no section opens the screenshot section.
    asked.clear();
    QAction stray(s("stray"));
    stray.setData(s("nowhere"));
    actions.openMainWindowSection(&stray);
    actions.openMainWindowSection(nullptr);
    EXPECT_EQ(asked, (QStringList{s("main window screenshot"), s("main window screenshot")}));
}

TEST_F(MenusTest, TheEditMenuActsOnTheFocusedInput)
{
    MenuActions actions(services());
    MainMenu main(actions, center);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(s("abc"), &window);
    layout->addWidget(field);
    main.install(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->end(false);

    QMenu *edit = submenu(*main.menuBar(), s("Edit"));
    item(*edit, s("Delete"))->trigger();
    EXPECT_EQ(field->text(), s("ab"));
    item(*edit, s("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), s("ab"));
    item(*edit, s("Undo"))->trigger();
    EXPECT_EQ(field->text(), s("abc"));
}

TEST_F(MenusTest, TheTrayIconFollowsItsSettingAndComesBackWithTheCurrentBindings)
{
    MenuActions actions(services());
    StatusItem status(actions);
    status.observeMenuBarVisibility(settings);
    status.applyMenuBarVisibility(settings.menuBarIconVisible());
    ASSERT_NE(status.trayIcon(), nullptr);
    EXPECT_FALSE(status.trayIcon()->icon().isNull());
    EXPECT_EQ(status.trayIcon()->contextMenu(), status.menu());
    status.applyMenuBarVisibility(true);
    QSystemTrayIcon *first = status.trayIcon();
    EXPECT_EQ(status.trayIcon(), first) << "showing it again keeps the one icon";

    settings.setMenuBarIconVisible(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(status.trayIcon(), nullptr);

    bindings.overrides[HotkeyAction::CaptureRegion] = HotkeyCombo::unbound();
    settings.setMenuBarIconVisible(true);
    QCoreApplication::processEvents();
    ASSERT_NE(status.trayIcon(), nullptr);
    EXPECT_TRUE(item(*status.menu(), s("New Screenshot (Region)"))->shortcut().isEmpty());

    const QImage mark = StatusItem::menuBarIconImage();
    EXPECT_EQ(mark.size(), QSize(44, 44));
    EXPECT_TRUE(mark.hasAlphaChannel());
}

TEST_F(MenusTest, AScreenshotTakenFromTheTrayMenuLandsInTheHistory)
{
    std::shared_ptr<ScreenCapture> screen;
    try {
        screen = makeX11ScreenCapture();
    } catch (const ScreenCaptureError &error) {
        GTEST_SKIP() << "no X display: " << error.what();
    }
    connection.configured = true;
    gate.refresh();
    // The clipboard is the ui suite's; this test leaves it alone.
    defaults.set(SettingsKeys::captureAutoClipboard, false);
    defaults.set(SettingsKeys::captureSoundEnabled, false);
    FakeClock clock;
    Granted permissions;
    CaptureEngine engine(screen);
    CaptureHistory history(settings, center, nullptr, false);
    CaptureCoordinator coordinator(
        CaptureCoordinator::Services{settings, engine, history, clock, permissions, center, nullptr, nullptr, nullptr});
    QList<CaptureResult> panels;
    CaptureSurfaces surfaces;
    surfaces.presentPanel = [&](const CaptureResult &result) { panels.append(result); };
    coordinator.setSurfaces(surfaces);

    MenuActions actions(services(&coordinator));
    std::unique_ptr<QMenu> tray(StatusItem::makeTrayMenu(actions));
    item(*tray, s("New Screenshot (Fullscreen)"))->trigger();

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { clock.advance(std::chrono::milliseconds(10)); });
    ticker.start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels.size() == 1 && !coordinator.isCapturing(); }, 20000))
        << qPrintable(coordinator.errorMessage().value_or(QString()));
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries().first().id, panels.first().id);
    EXPECT_EQ(panels.first().image.size(), QGuiApplication::primaryScreen()->geometry().size());
}

} // namespace
