// The application as AppDelegate composes it, walked as a user would: the windows it
// opens and their sizes, keys pressed in them, files handed to it, the tray and the
// global shortcuts.

#include "app/RunningAppFixture.h"

#include "account/AuthGate.h"
#include "account/ProfileAvatarButton.h"
#include "annotation/AnnotationCanvasView.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationEditorView.h"
#include "annotation/OrvCapDocument.h"
#include "capture/PostCapturePanelView.h"
#include "app/AccountWiring.h"
#include "app/StatusItem.h"
#include "app/URLRouter.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEditors.h"
#include "capture/CaptureEntryPoints.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/CaptureMenuView.h"
#include "capture/HotkeyAction.h"
#include "history/CaptureHistory.h"
#include "mainwindow/RailButton.h"
#include "settings/SettingsStore.h"
#include "capture/QuickAccessToolbar.h"
#include "shell/PermissionSetupView.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "ui/ElidedLabel.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

namespace {

using RunningAppTest = RunningAppFixture;

TEST_F(RunningAppTest, TheMainWindowOpensAtStartOnlyWhenNobodyIsSignedIn)
{
    // The session shows a tray, so a signed-in user reaches the window from it.
    signIn();
    launch();
    ASSERT_TRUE(delegate->guiDidSetUp());
    ASSERT_TRUE(delegate->captureServices()->hasTrayIcon());
    EXPECT_FALSE(mainWindowShown());
    delegate.reset();

    keychain.remove(KeychainStore::apiKeyAccount);
    launch();
    EXPECT_TRUE(mainWindowShown());
    // The sign-in screen offers the updater's check.
    auto *updates = mainWindow()->findChild<QAbstractButton *>(QStringLiteral("Check for Updates"));
    ASSERT_NE(updates, nullptr);
    EXPECT_TRUE(updates->isEnabled());
}

TEST_F(RunningAppTest, BackspaceOnAFocusedRailButtonDoesNothing)
{
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (signedIn)
            signIn();
        launch();
        delegate->openMainWindow();
        ASSERT_TRUE(mainWindowShown());
        QWidget *window = mainWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        const QList<RailButton *> buttons = window->findChildren<RailButton *>();
        ASSERT_FALSE(buttons.isEmpty());
        RailButton *button = buttons.first();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());

        // Backspace is the Edit menu's Delete; nothing here deletes anything.
        QTest::keyClick(button, Qt::Key_Backspace);
        QTest::qWait(20);
        EXPECT_TRUE(mainWindowShown());
        EXPECT_TRUE(button->hasFocus());
        delegate.reset();
    }
}


TEST_F(RunningAppTest, TheAppBarShowsALongServerNameAsPlainTextCutWithAnEllipsis)
{
    const QString name = QStringLiteral("<b>Ada</b> ") + QString(60, u'W');
    defaults.set(SettingsKeys::connectedUserName, name);
    signIn();
    launch();
    delegate->openMainWindow();
    QWidget *window = mainWindow();
    window->resize(900, 580);
    QTest::qWait(50);

    auto *label = window->findChild<ElidedLabel *>(QStringLiteral("accountName"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), name);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    const QString shown = label->displayedText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>Ada</b>"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    // The server's host stays readable beside it.
    auto *host = window->findChild<ElidedLabel *>(QStringLiteral("accountHost"));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->displayedText(), QStringLiteral("127.0.0.1"));

    // The avatar's menu, at its fixed width, cuts the name the same way.
    auto *avatar = window->findChild<ProfileAvatarButton *>();
    ASSERT_NE(avatar, nullptr);
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(avatar->isMenuShown());
    auto *menuName = avatar->menu()->findChild<TokenLabel *>(QStringLiteral("accountName"));
    ASSERT_NE(menuName, nullptr);
    const QString inMenu = ElidedLabel::fitted(*menuName, Qt::ElideRight);
    EXPECT_TRUE(inMenu.endsWith(QChar(0x2026))) << inMenu.toStdString();
    EXPECT_LE(menuName->geometry().right(), avatar->menu()->contentsRect().right());
}


TEST_F(RunningAppTest, AnOpenedCaptureDocumentComesUpInTheInlineEditor)
{
    signIn();
    launch();
    const QImage picture = openSketchDocument();

    CaptureEditors &editors = delegate->captureServices()->editors();
    ASSERT_TRUE(editors.inlineEditorDocument());
    EXPECT_EQ(editors.inlineEditorDocument()->baseImage().size(), picture.size());
    ASSERT_TRUE(mainWindowShown());
    auto *editor = mainWindow()->findChild<AnnotationEditorView *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
}


QAction *menuItem(QWidget *window, const QString &menu, const QString &title)
{
    for (QMenu *candidate : window->findChildren<QMenu *>()) {
        if (candidate->title() != menu)
            continue;
        for (QAction *action : candidate->actions()) {
            if (action->text() == title)
                return action;
        }
    }
    return nullptr;
}

TEST_F(RunningAppTest, SaveAndCopyKeysReachTheInlineEditorUnderTheMainMenu)
{
    signIn();
    launch();
    const QImage picture = openSketchDocument();
    QWidget *window = mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *editor = window->findChild<AnnotationEditorView *>();
    ASSERT_NE(editor, nullptr);

    // Nothing to save while the focus is on the rail.
    window->findChildren<RailButton *>().first()->setFocus();
    QAction *save = menuItem(window, QStringLiteral("File"), QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());

    QWidget *canvas = editor->canvas();
    canvas->setFocus();
    EXPECT_TRUE(save->isEnabled());

    CaptureHistory &history = delegate->captureServices()->history();
    const qsizetype before = history.entries().size();
    QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.entries().size() == before + 1; }, 5000));

    QApplication::clipboard()->clear();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(QImage::fromData(copied->data(QStringLiteral("image/png"))).size(), picture.size());
}


TEST_F(RunningAppTest, TheMainMenuOpensThePermissionWindow)
{
    launch();
    QAction *item = menuItem(mainWindow(), QStringLiteral("Orvelo Desktop"), QStringLiteral("Permissions…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    item->trigger(); // a second time brings the same window forward
    QWidget *window = delegate->captureServices()->permissionWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *panel = window->findChild<PermissionSetupView *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        shown += top->isVisible() && top->findChild<PermissionSetupView *>() ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

TEST_F(RunningAppTest, ACaptureWithoutScreenAccessShowsThePermissionWindow)
{
    launch();
    // X11 always grants screen access, so the refusal is what a capture on another
    // display server would report.
    delegate->captureServices()->coordinator().reportScreenRecordingMissing();
    QWidget *window = delegate->captureServices()->permissionWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_NE(window->findChild<PermissionSetupView *>(), nullptr);
    EXPECT_TRUE(delegate->captureServices()->coordinator().errorMessage().has_value());
}


// The mean ink of the icon's visible pixels, 0 (black) to 255 (white).
int inkLightness(const QIcon &icon)
{
    const QImage image = icon.pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200) {
                sum += pixel.lightness();
                ++count;
            }
        }
    }
    return count ? int(sum / count) : -1;
}

TEST_F(RunningAppTest, TheTrayIconFollowsTheDesktopNotTheWindowAppearance)
{
    // The session's desktop is light; the application's windows are set to dark.
    defaults.set(SettingsKeys::appearance, QStringLiteral("Dark"));
    launch();
    ASSERT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    QSystemTrayIcon *tray = delegate->captureServices()->statusItem().trayIcon();
    ASSERT_NE(tray, nullptr);
    const int ink = inkLightness(tray->icon());
    ASSERT_GE(ink, 0);
    EXPECT_LT(ink, 100);
}


class KeyLog : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

TEST_F(RunningAppTest, AShortcutWithNothingToDoIsLeftToTheFocusedWindow)
{
    signIn();
    // Adding a screenshot to an SOP means nothing while no composer is open: given
    // screen recording's Ctrl+Shift+9, the combination stays free.
    const HotkeyCombo recordScreen = HotkeyAction(HotkeyAction::RecordScreen).defaultCombo();
    CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(), HotkeyAction::RecordScreen);
    CaptureHotkeyManager::setCombo(defaults, center, recordScreen, HotkeyAction::AddScreenshot);
    launch();
    const CaptureHotkeyManager &hotkeys = delegate->captureServices()->hotkeys();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hotkeys.isGrabbed(HotkeyAction::CaptureFullScreen); }, 3000));
    EXPECT_FALSE(hotkeys.isGrabbed(HotkeyAction::AddScreenshot));

    KeyLog window;
    window.resize(240, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+9")}).exitCode, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.keys.contains(Qt::Key_9) || window.keys.contains(Qt::Key_ParenLeft); }, 3000))
        << window.keys.size() << " keys reached the window";
}

// On a desktop with a setting for its icons, the shortcut flips that setting through
// the desktop's own tool; the stand-in tool keeps the value in a file.
TEST_F(RunningAppTest, TheDesktopIconsShortcutFlipsTheDesktopsSetting)
{
    QTemporaryDir bin;
    const QString value = bin.filePath(QStringLiteral("show-desktop-icons"));
    const QString calls = bin.filePath(QStringLiteral("calls"));
    const QString tool = bin.filePath(QStringLiteral("gsettings"));
    put(tool, QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n"
                             "if [ \"$1\" = get ]; then cat '%2' 2>/dev/null || echo true; else echo \"$4\" > '%2'; fi\n")
                  .arg(calls, value)
                  .toUtf8());
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    qputenv("XDG_CURRENT_DESKTOP", "MATE");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    });
    const HotkeyCombo combo = HotkeyAction(HotkeyAction::RecordScreen).defaultCombo();
    CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(), HotkeyAction::RecordScreen);
    CaptureHotkeyManager::setCombo(defaults, center, combo, HotkeyAction::ToggleDesktopIcons);
    signIn();
    launch();
    const CaptureHotkeyManager &hotkeys = delegate->captureServices()->hotkeys();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hotkeys.isGrabbed(HotkeyAction::ToggleDesktopIcons); }, 3000));

    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+9")}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(value).trimmed() == "false"; }, 5000))
        << readFile(calls).toStdString();
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+9")}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(value).trimmed() == "true"; }, 5000))
        << readFile(calls).toStdString();
    EXPECT_EQ(readFile(calls),
              "get org.mate.background show-desktop-icons\n"
              "set org.mate.background show-desktop-icons false\n"
              "get org.mate.background show-desktop-icons\n"
              "set org.mate.background show-desktop-icons true\n");
}

TEST_F(RunningAppTest, TheQuickToolbarShortcutShowsTheToolbarWithoutTakingTheFocus)
{
    signIn();
    launch();
    CaptureServices &capture = *delegate->captureServices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.hotkeys().isGrabbed(HotkeyAction::AllInOne); }, 3000));

    KeyLog window;
    window.resize(240, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+0")}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.quickToolbar() && capture.quickToolbar()->isVisible(); }, 3000));
    QuickAccessToolbarWindow *toolbar = capture.quickToolbar();
    EXPECT_TRUE(window.isActiveWindow()) << "the window the user works in keeps the focus";
    EXPECT_FALSE(window.keys.contains(Qt::Key_0) || window.keys.contains(Qt::Key_ParenRight))
        << "the shortcut went to the application, not the window";
    ASSERT_NE(toolbar->tool(QStringLiteral("Capture Screen")), nullptr);
    EXPECT_TRUE(toolbar->tool(QStringLiteral("Capture Screen"))->isEnabled());

    // Hidden with its close button, the same toolbar comes back.
    toolbar->hide();
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+0")}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar->isVisible(); }, 3000));
    EXPECT_EQ(capture.quickToolbar(), toolbar);
}


TEST_F(RunningAppTest, AKeyringUnlockedAfterLaunchSignsTheSessionIn)
{
    signIn();
    secrets.unavailable = true; // locked at login
    launch();
    AuthGate *gate = delegate->authGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->isLoggedIn());

    secrets.unavailable = false; // the user unlocks it
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->isLoggedIn(); },
                                int(SettingsStore::keyringRetryInterval.count()) * 3));
}


// Whether `label` shows all of its wrapped text: as tall as its text needs at its
// width, and inside the window.
bool showsWholeText(const QLabel &label, const QWidget &window)
{
    const QRect inWindow(label.mapTo(&window, QPoint(0, 0)), label.size());
    return label.height() >= label.heightForWidth(label.width()) && window.rect().contains(inWindow);
}

TEST_F(RunningAppTest, SignedOutEverySectionsSentenceIsShownWholeAtTheWindowsSizes)
{
    launch();
    QWidget *window = mainWindow();
    ASSERT_TRUE(mainWindowShown());
    for (const QSize size : {QSize(900, 580), QSize(1200, 760), QSize(720, 500)}) {
        window->resize(size);
        for (RailButton *button : window->findChildren<RailButton *>()) {
            if (!button->isVisible())
                continue;
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(button->text()).toStdString());
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::qWait(30);
            for (QLabel *sentence : window->findChildren<QLabel *>(QStringLiteral("placeholderSentence"))) {
                if (!sentence->isVisible())
                    continue;
                EXPECT_TRUE(showsWholeText(*sentence, *window))
                    << sentence->text().toStdString() << ": " << sentence->width() << "x" << sentence->height();
            }
        }
    }
}


bool insideWindow(const QWidget &widget, const QWidget &window)
{
    return window.rect().contains(QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()));
}

TEST_F(RunningAppTest, AtItsSmallestTheMainWindowCutsNothingOff)
{
    // Signed out: the sign-in screen's footer.
    launch();
    QWidget *window = mainWindow();
    window->resize(720, 500);
    auto *terms = window->findChild<QAbstractButton *>(QStringLiteral("Terms & Conditions"));
    ASSERT_NE(terms, nullptr);
    // The layout follows the resize a few events later on a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return insideWindow(*terms, *window); }, 2000)) << terms->mapTo(window, QPoint(0, 0)).y() << " of " << window->height();
    EXPECT_GE(window->height(), 500);
    EXPECT_TRUE(terms->isVisible());
    delegate.reset();

    // Signed in: the avatar at the rail's foot.
    signIn();
    launch();
    delegate->openMainWindow();
    window = mainWindow();
    window->resize(720, 500);
    auto *avatar = window->findChild<ProfileAvatarButton *>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return insideWindow(*avatar, *window); }, 2000)) << avatar->mapTo(window, QPoint(0, 0)).y() << " of " << window->height();
}


TEST_F(RunningAppTest, ARegionCaptureFromTheMainWindowLeavesItOpen)
{
    signIn();
    launch();
    delegate->openMainWindow();
    QWidget *window = mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // As the Region button starts it; the selector is then cancelled with Escape.
    QCoro::Task<> capture = delegate->captureServices()->entryPoints().captureRegionInteractive();
    QWidget *selector = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("regionSelectorWindow") && top->isVisible())
                selector = top;
        }
        return selector != nullptr;
    }, 3000));
    EXPECT_TRUE(mainWindowShown());
    QTest::keyClick(selector, Qt::Key_Escape);
    awaitTask(std::move(capture));
    EXPECT_TRUE(mainWindowShown());
    EXPECT_TRUE(delegate->guiDidSetUp());
}


TEST_F(RunningAppTest, OpeningADamagedDocumentFromTheFileMenuSaysWhy)
{
    signIn();
    launch();
    delegate->openMainWindow();
    const QString damaged = home.path() + QStringLiteral("/damaged.orvcap");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bplist00 not really");
    file.close();

    delegate->accountServices()->router().openFileFromMenu(mainWindow());
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = mainWindow()->findChild<QFileDialog *>()) != nullptr; }, 3000));
    // The alert runs an event loop of its own: a timer looks for it from inside, notes
    // its title and answers it.
    QString alertTitle;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                alertTitle = box->windowTitle();
                box->accept();
            }
        }
    });
    watcher.start(50);
    dialog->selectFile(damaged);
    static_cast<QDialog *>(dialog)->accept();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alertTitle.isEmpty(); }, 5000));
    EXPECT_EQ(alertTitle, QStringLiteral("Could not open file"));
}

} // namespace

namespace {

TEST_F(RunningAppTest, AScreenCaptureFromTheMainWindowHoldsNoneOfTheCapturesOwnProgress)
{
    signIn();
    defaults.set(SettingsKeys::captureFlashEnabled, false);
    launch();
    delegate->openMainWindow();
    QWidget *window = mainWindow();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *menu = window->findChild<CaptureMenuView *>();
    ASSERT_NE(menu, nullptr);
    const QList<CaptureMenuButton *> buttons = menu->findChildren<CaptureMenuButton *>();
    ASSERT_FALSE(buttons.isEmpty());
    QTest::qWait(200);

    // As the Screen button starts it.
    CaptureCoordinator &coordinator = delegate->captureServices()->coordinator();
    awaitTask(delegate->captureServices()->entryPoints().pickAndCaptureScreen());
    ASSERT_TRUE(coordinator.lastCapture());
    const QImage shot = coordinator.lastCapture()->image;

    // In the picture the buttons look as they do at rest, not greyed while capturing.
    for (CaptureMenuButton *button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        const QPoint inside(6, button->height() / 2);
        const QColor atRest =
            window->grab(QRect(button->mapTo(window, inside), QSize(1, 1))).toImage().pixelColor(0, 0);
        const QColor pictured = shot.pixelColor(button->mapToGlobal(inside));
        EXPECT_LT(qAbs(atRest.lightness() - pictured.lightness()), 24)
            << atRest.name().toStdString() << " at rest, " << pictured.name().toStdString() << " in the picture";
    }
    EXPECT_TRUE(menu->progressRow()->isHidden());
}

} // namespace

namespace {

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(RunningAppTest, TheFullScreenShortcutStoresPastesAndPreviewsOneEncodingOfTheScreen)
{
    signIn();
    launch();
    CaptureHistory &history = delegate->captureServices()->history();
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().isEmpty(); }, 3000));
    // A clipboard manager asks as soon as the clipboard changes hands, mostly while the
    // image is still being encoded.
    const QStringList pasteArguments{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                     QStringLiteral("-t"), QStringLiteral("image/png")};
    QProcess early;
    bool asked = false;
    const QMetaObject::Connection changed =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
            if (!std::exchange(asked, true))
                early.start(QStringLiteral("xclip"), pasteArguments);
        });
    ASSERT_EQ(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+6")}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.entries().size() == 1; }, 10000));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return early.state() == QProcess::NotRunning; }, 10000));
    QObject::disconnect(changed);
    // The post-capture panel as the user sees it, for a look by eye.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(std::chrono::milliseconds(20));
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && (qobject_cast<CaptureHUDView *>(top) || top->findChild<CaptureHUDView *>()))
                    return true;
            }
            return false;
        },
        5000));
    QTest::qWait(500); // the flash has gone
    QDir().mkpath(QStringLiteral(ORVELO_SOURCE_DIR "/build/ci/artifacts"));
    runTool(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
             QStringLiteral(ORVELO_SOURCE_DIR "/build/ci/artifacts/capture-panel.png")});

    const CaptureHistoryEntry entry = history.entries().first();
    const QByteArray stored = OrvCapDocument::fromPropertyList(fileContents(entry.filePath)).baseImagePNG;
    EXPECT_EQ(early.readAllStandardOutput(), stored) << "the paste as the clipboard changed hands";
    // Another program pastes while this one keeps serving its event loop.
    QProcess paste;
    paste.start(QStringLiteral("xclip"), pasteArguments);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, 10000));
    const QByteArray pasted = paste.readAllStandardOutput();
    EXPECT_EQ(pasted, stored);
    EXPECT_EQ(fileContents(entry.fullImagePath), stored);
    EXPECT_EQ(QImage::fromData(pasted, "PNG").size(), QGuiApplication::primaryScreen()->size());
}

} // namespace
