#include "app/Application.h"

#include "account/KeychainStore.h"
#include "app/SettingsStore.h"
#include "app/UnixSignalWatcher.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QApplication>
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

} // namespace

int runOrveloApplication(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Orvelo Desktop needs a desktop session (DISPLAY is not set).\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelo Desktop"));
    QApplication::setDesktopFileName(QStringLiteral("com.orvelo.capture"));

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

    QWidget *window = makeStartupWindow();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, &QWidget::close);
    window->show();

    qCInfo(lcApp) << "Launched";
    const int status = app.exec();
    qCInfo(lcApp) << "Quit";
    return status;
}
