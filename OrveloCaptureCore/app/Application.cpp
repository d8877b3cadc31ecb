#include "app/Application.h"

#include "account/KeychainStore.h"
#include "app/LaunchRole.h"
#include "app/LoginItemManager.h"
#include "app/SettingsStore.h"
#include "app/UnixSignalWatcher.h"
#include "foundation/NotificationCenter.h"
#include "platform/ApplicationInstance.h"
#include "platform/DesktopEntry.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "com.orvelo.capture.AppDelegate")

namespace {

// The first window until the application shell's own windows exist: it shows the
// application is running and offers a way out.
QWidget *makeStartupWindow()
{
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Orvelo Desktop"));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("Orvelo Desktop is running."), window));
    auto *quit = new QPushButton(QStringLiteral("Quit Orvelo Desktop"), window);
    QObject::connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    layout->addWidget(quit);
    window->resize(360, 120);
    return window;
}

// What a later launch hands to the running instance: links as they are, files as
// absolute paths (the running instance has another working folder).
QStringList itemsToForward(const QStringList &arguments)
{
    QStringList items;
    for (const QString &argument : arguments) {
        const QUrl url(argument);
        if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
            items.append(argument);
        else if (!argument.startsWith(u'-'))
            items.append(QFileInfo(argument).absoluteFilePath());
    }
    return items;
}

} // namespace

int runOrveloApplication(int argc, char **argv)
{
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    const LaunchRole role = launchRoleFor(rawArguments);

    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") ||
                            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                            !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!hasDisplay) {
        if (role == LaunchRole::Gui) {
            std::fprintf(stderr, "Orvelo Desktop needs a desktop session (DISPLAY is not set).\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen"); // the host opens no window
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelo Desktop"));
    QApplication::setDesktopFileName(DesktopEntry::applicationId);
    qCInfo(lcApp) << "OrveloCapture launched";

    if (role == LaunchRole::NativeMessagingHost) {
        // The extension bridge is not part of this build yet, so there is nothing to
        // serve: end at once rather than linger without answering the browser.
        qCInfo(lcApp) << "Launched as Chrome native-messaging host — running headless";
        return 0;
    }

    ApplicationInstance instance;
    if (!instance.claim()) {
        const QStringList items = itemsToForward(QCoreApplication::arguments().mid(1));
        if (instance.forwardToPrimary(items)) {
            qCInfo(lcApp) << "Handed over to the running instance";
            return 0;
        }
        qCWarning(lcApp) << "No running instance answered; starting on our own";
    }

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &app,
                     [](int signalNumber) {
                         qCInfo(lcApp) << "Quitting on signal" << signalNumber;
                         QCoreApplication::quit();
                     });

    NotificationCenter notifications;
    UserDefaults defaults(UserDefaults::standardFilePath());
    const std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
    KeychainStore keychain(*secrets);
    DistributedNotificationCenter distributed;
    SettingsStore settings(defaults, keychain, notifications, &distributed);
    settings.setLoginItemHooks(
        {&LoginItemManager::isEnabled, &LoginItemManager::enable, &LoginItemManager::disable});

    DesktopEntry::installForCurrentUser(QCoreApplication::applicationFilePath());

    QWidget *window = makeStartupWindow();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, &QWidget::close);
    QObject::connect(&instance, &ApplicationInstance::reopenRequested, window, [window] {
        window->show();
        window->raise();
        window->activateWindow();
    });
    window->show();

    qCInfo(lcApp) << "Launched";
    const int status = app.exec();
    qCInfo(lcApp) << "Quit";
    return status;
}
