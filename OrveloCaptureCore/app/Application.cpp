#include "app/Application.h"

#include "settings/KeychainStore.h"
#include "app/AppDelegate.h"
#include "app/IncomingURLInbox.h"
#include "app/LaunchRole.h"
#include "app/StartSteps.h"
#include "platform/UnixSignalWatcher.h"
#include "foundation/NotificationCenter.h"
#include "platform/ApplicationInstance.h"
#include "platform/DesktopEntry.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/LaunchableExecutable.h"
#include "platform/LocalDictation.h"
#include "platform/SecretStore.h"
#include "platform/SpeechTranscriptionService.h"
#include "platform/UserDefaults.h"
#include "ui/ApplicationStyle.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcApp, "com.orvelo.capture.AppDelegate")

namespace {

// What a later launch hands to the running instance: links as they are, files as
// absolute paths (the running instance has another working folder).
QStringList itemsToForward(const QStringList &arguments)
{
    QStringList items;
    for (const QString &argument : arguments) {
        const QUrl url(argument);
        if (url.isValid() && url.scheme().size() > 1)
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

    // The browser reads frames from our standard output: keep that pipe for the
    // host's frames alone and send everything else written to fd 1 to standard error.
    // A browser that goes away must not kill the host with SIGPIPE mid-write.
    int frameOutput = STDOUT_FILENO;
    if (role == LaunchRole::NativeMessagingHost) {
        std::signal(SIGPIPE, SIG_IGN);
        frameOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (frameOutput < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::fprintf(stderr, "Could not set the native-messaging output apart\n");
            return 1;
        }
    }

    markStartStep("main");
    // The API key decides much of the GUI's start, and the keyring takes some 10-15 ms
    // to answer its first read: that read runs on a pool thread while the application
    // object is made. Whatever way this function returns, the read has ended by then.
    UserDefaults defaults(UserDefaults::standardFilePath());
    const std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
    KeychainStore keychain(*secrets);
    QFuture<KeychainStore::Read> earlyApiKeyRead;
    if (role == LaunchRole::Gui)
        earlyApiKeyRead = SettingsStore::startReadingApiKey(defaults, keychain);
    // No read started: no server address, so the GUI starts signed out.
    const bool signedOut = !earlyApiKeyRead.isValid();
    const auto waitForTheEarlyRead = qScopeGuard([&earlyApiKeyRead] { earlyApiKeyRead.waitForFinished(); });

    // The host never opens a window (it claims no instance, so nothing promotes it to
    // the GUI): its display connection goes without OpenGL, whose integration costs a
    // process start a good part of its time. Only its own: the variable is gone again
    // before anything the host starts could inherit it.
    const bool withoutOpenGL =
        role == LaunchRole::NativeMessagingHost && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (withoutOpenGL)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    if (withoutOpenGL)
        qunsetenv("QT_XCB_GL_INTEGRATION");
    if (role == LaunchRole::Gui)
        QApplication::setStyle(new ApplicationStyle(QApplication::style()->name()));
    markStartStep("application object");
    // Without a server address the start opens the main window, whose first text
    // reads the font database (fontconfig's configuration and every system font, some
    // 7 ms): a pool thread reads it meanwhile. A tray-only start leaves it to the
    // first window.
    if (role == LaunchRole::Gui && signedOut)
        QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    QApplication::setApplicationName(QStringLiteral("Orvelo Desktop"));
    QApplication::setDesktopFileName(DesktopEntry::applicationId);
    // The application lives on without windows (tray, headless host); it ends only
    // through the delegate's termination path.
    QApplication::setQuitOnLastWindowClosed(false);

    ApplicationInstance instance;
    if (role == LaunchRole::Gui && !instance.claim()) {
        const QStringList items = itemsToForward(QCoreApplication::arguments().mid(1));
        if (instance.forwardToPrimary(items)) {
            qCInfo(lcApp) << "Handed over to the running instance";
            return 0;
        }
        qCWarning(lcApp) << "No running instance answered; starting on our own";
    }

    markStartStep("single-instance check");

    NotificationCenter notifications;
    DistributedNotificationCenter distributed;
    QNetworkAccessManager network;
    markStartStep("notification centres, network");

    AppDelegate::Environment environment{rawArguments, &defaults, &keychain, &notifications, &distributed, &network,
                                         true};
    environment.nativeMessagingOutput = frameOutput;
    environment.recoverLeftOverRecordings = true;
    environment.earlyApiKeyRead = earlyApiKeyRead;
    // Made by the GUI's dictation bridge on first use; the host role never asks.
    environment.makeSpeechService = [] { return makeLocalDictation(); };
    AppDelegate delegate(std::move(environment));
    markStartStep("delegate");
    // exit(), not quit(): quit() first asks every window to close, and the terms
    // window refuses, which would cancel the quit it asked for.
    QObject::connect(
        &delegate, &AppDelegate::terminate, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    QObject::connect(&instance, &ApplicationInstance::reopenRequested, &delegate,
                     &AppDelegate::handleReopen);

    // Links and files of this launch and of later ones wait here until the URL router
    // of the GUI set-up takes them; the headless host never routes any.
    IncomingURLInbox inbox(notifications);
    if (role == LaunchRole::Gui) {
        QObject::connect(&instance, &ApplicationInstance::openRequested, &inbox,
                         &IncomingURLInbox::receive);
        inbox.receive(itemsToForward(QCoreApplication::arguments().mid(1)));
    }

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &delegate,
                     [&delegate](int signalNumber) {
                         qCInfo(lcApp) << "Quitting on signal" << signalNumber;
                         delegate.requestTermination(AppDelegate::QuitRequest::withoutAsking);
                     });

    // Nothing waits for the launcher and the file types, and in a fresh home writing
    // them runs three desktop database tools (40-60 ms): they follow the first turn of
    // the event loop, on a pool thread, which the application object waits for at exit.
    if (role == LaunchRole::Gui) {
        QTimer::singleShot(0, &app, [executable = LaunchableExecutable::path()] {
            QThreadPool::globalInstance()->start(
                [executable] { DesktopEntry::installForCurrentUser(executable); });
        });
    }

    delegate.applicationDidFinishLaunching();
    QTimer::singleShot(0, [] { markStartStep("first event-loop turn"); });
    const int status = app.exec();
    qCInfo(lcApp) << "Quit";
    return status;
}
