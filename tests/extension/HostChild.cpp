// The host as the application runs it in the host role, in a child of the test
// executable: the test plays the browser on its standard input and output and the GUI
// on the session bus (a process of the same executable, as the bus check requires).

#include "extension/NativeMessagingHost.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/ScreenCapture.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/ChildProcess.h"
#include "tracking/ScreenCaptureManager.h"

#include <QApplication>
#include <QNetworkAccessManager>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

// Arguments: the launch arguments the browser would give.
ORVELO_TEST_CHILD(nativeMessagingHost)
{
    std::signal(SIGPIPE, SIG_IGN);
    const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    NotificationCenter notifications;
    UserDefaults defaults(UserDefaults::standardFilePath());
    const std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
    KeychainStore keychain(*secrets);
    DistributedNotificationCenter distributed;
    SettingsStore settings(defaults, keychain, notifications, &distributed);
    SystemClock clock;
    QNetworkAccessManager network;
    ScreenCaptureManager capture([] { return makeX11ScreenCapture(); }, settings, clock);

    NativeMessagingHost::Dependencies dependencies;
    dependencies.distributed = &distributed;
    dependencies.defaults = &defaults;
    dependencies.keychain = &keychain;
    dependencies.screenCapture = &capture;
    dependencies.network = &network;
    dependencies.clock = &clock;
    dependencies.arguments = args;
    dependencies.outputFd = frames;
    NativeMessagingHost host(std::move(dependencies));
    host.onShutdown = [] { QCoreApplication::exit(0); };
    host.start();
    return QCoreApplication::exec();
}
