#include "app/AppDelegate.h"

#include "api/OdooAPIClient.h"
#include "app/CrashReporting.h"
#include "app/ExtensionInstallPrompt.h"
#include "foundation/Clock.h"
#include "app/LoginItemManager.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "app/TermsManager.h"
#include "app/TermsWindowController.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/AppearanceController.h"
#include "ui/FontRegistrar.h"
#include "ui/PortalColorSchemeSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <qcoro/qcorotimer.h>



Q_LOGGING_CATEGORY(lcDelegate, "com.orvelo.capture.AppDelegate")
Q_LOGGING_CATEGORY(lcTermsGate, "com.orvelo.capture.Terms")

namespace {

// Stands in for the main window until the application has one: it shows that the
// application runs and offers a way out.
QWidget *makeStartupWindow(AppDelegate *delegate)
{
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Orvelo Desktop"));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("Orvelo Desktop is running."), window));
    auto *quit = new QPushButton(QStringLiteral("Quit Orvelo Desktop"), window);
    QObject::connect(quit, &QPushButton::clicked, delegate, &AppDelegate::requestTermination);
    layout->addWidget(quit);
    // Closing it ends the application as long as it is the only window there is.
    QObject::connect(window, &QObject::destroyed, delegate, &AppDelegate::requestTermination);
    window->resize(360, 120);
    return window;
}

} // namespace

AppDelegate::AppDelegate(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_role(launchRoleFor(m_environment.arguments))
{
}

AppDelegate::~AppDelegate()
{
    // The client reads the defaults this delegate was given; stop it while they exist.
    CrashReporting::close();
    if (m_mainWindow) {
        m_mainWindow->disconnect(this);
        delete m_mainWindow.data();
    }
}

void AppDelegate::note(const QString &step)
{
    m_journal.append(step);
}

std::unique_ptr<OdooAPIClient> AppDelegate::makeAPIClient() const
{
    return std::make_unique<OdooAPIClient>(*m_settings, *m_environment.notifications,
                                           m_environment.network);
}

void AppDelegate::applicationDidFinishLaunching()
{
    qCInfo(lcDelegate) << "OrveloCapture launched";
    note(QStringLiteral("launched"));

    if (m_environment.startCrashReporting)
        CrashReporting::startIfConfigured(*m_environment.defaults);
    note(QStringLiteral("crash reporting"));

    m_settings = std::make_unique<SettingsStore>(*m_environment.defaults, *m_environment.keychain,
                                                 *m_environment.notifications,
                                                 m_environment.distributed);
    m_settings->setLoginItemHooks(
        {&LoginItemManager::isEnabled, &LoginItemManager::enable, &LoginItemManager::disable});
    m_settings->setCrashReportingHooks(
        {[defaults = m_environment.defaults] { CrashReporting::startIfConfigured(*defaults); },
         [] { CrashReporting::close(); }});
    note(QStringLiteral("settings store"));

    m_environment.defaults->remove(SettingsKeys::retiredAnthropicApiKey);
    note(QStringLiteral("retired key removed"));

    FontRegistrar::registerAll();
    note(QStringLiteral("fonts registered"));

    // Links and files reach the running instance over the session bus
    // (ApplicationInstance); routing them is the URL router's job.
    note(QStringLiteral("URL handler installed"));

    if (m_role == LaunchRole::NativeMessagingHost) {
        qCInfo(lcDelegate) << "Launched as Chrome native-messaging host — running headless";
        note(QStringLiteral("host role"));
        // The extension bridge is not part of this build yet: nothing to serve, so end
        // rather than linger without answering the browser.
        QTimer::singleShot(0, this, &AppDelegate::terminate);
        return;
    }
    setupGUI();
}

void AppDelegate::setupGUI()
{
    if (m_guiDidSetUp)
        return;
    if (!m_terms) {
        m_terms = std::make_unique<TermsManager>(
            *m_environment.defaults, *m_settings, *m_environment.notifications,
            [this] { return makeAPIClient(); });
    }
    if (m_terms->acceptedVersion() > 0) {
        m_terms->syncIfNeeded();
        finishSetupGUI();
        return;
    }
    if (m_termsGateShown)
        return;
    m_termsGateShown = true;
    note(QStringLiteral("terms window"));
    QPointer<AppDelegate> self(this);
    TermsWindowController::present(
        [self] {
            if (!self)
                return;
            self->m_terms->recordAcceptance();
            self->m_terms->syncIfNeeded();
            self->finishSetupGUI();
        },
        [self] {
            qCInfo(lcTermsGate) << "Terms & Conditions declined — quitting";
            if (self)
                self->requestTermination();
        });
}

void AppDelegate::finishSetupGUI()
{
    if (m_guiDidSetUp)
        return;
    m_guiDidSetUp = true;
    note(QStringLiteral("GUI set up"));

    // The appearance follows the user's choice, else the desktop's colour scheme.
    m_colorScheme = std::make_unique<PortalColorSchemeSource>();
    m_appearance = std::make_unique<AppearanceController>(*m_colorScheme);
    m_appearance->followSettings(*m_settings);
    note(QStringLiteral("appearance"));

    // Until the main window exists, a small window shows that the application runs.
    if (!m_mainWindow)
        m_mainWindow = makeStartupWindow(this);
    m_mainWindow->show();

    if (m_environment.extensionConnected && m_environment.preferredChromium &&
        m_environment.openInBrowser) {
        m_clock = std::make_unique<SystemClock>();
        m_extensionPrompt = std::make_unique<ExtensionInstallPrompt>(ExtensionInstallPrompt::Dependencies{
            m_settings.get(), m_clock.get(), m_environment.extensionConnected,
            m_environment.preferredChromium, m_environment.openInBrowser, {}});
        m_extensionPrompt->run();
    }
    qCInfo(lcDelegate) << "Launched";
}

void AppDelegate::handleReopen()
{
    if (!m_guiDidSetUp) {
        qCInfo(lcDelegate) << "Reopen received on a headless instance — promoting to GUI";
        setupGUI();
        return;
    }
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
}

void AppDelegate::addPendingWorkBeforeQuit(std::function<QCoro::Task<>()> work)
{
    m_pendingWork.push_back(std::move(work));
}

void AppDelegate::requestTermination()
{
    if (m_terminating)
        return;
    m_terminating = true;
    if (!m_guiDidSetUp) {
        Q_EMIT terminate();
        return;
    }
    finishPendingWorkThenTerminate();
}

QCoro::Task<> AppDelegate::finishPendingWorkThenTerminate()
{
    QPointer<AppDelegate> self(this);
    // Each piece of work runs to its end or until the shared limit; what is not done
    // by then stays where it is (autosave files are kept) and the process ends anyway.
    // Shared with the jobs, which may outlive this wait when the limit passes first.
    const auto remaining = std::make_shared<int>(int(m_pendingWork.size()));
    bool timedOut = false;
    for (auto &work : m_pendingWork) {
        [](std::function<QCoro::Task<>()> job, std::shared_ptr<int> remaining) -> QCoro::Task<> {
            try {
                co_await job();
            } catch (const std::exception &error) {
                qCWarning(lcDelegate) << "A save before quitting failed:" << error.what();
            }
            --*remaining;
        }(work, remaining);
    }
    QElapsedTimer waited;
    waited.start();
    while (*remaining > 0 && waited.elapsed() < m_saveWaitLimit.count()) {
        QTimer tick;
        tick.start(std::chrono::milliseconds(20));
        co_await tick;
    }
    timedOut = *remaining > 0;
    if (timedOut)
        qCWarning(lcDelegate) << *remaining << "save(s) still pending at quit; leaving them in place";
    if (self)
        Q_EMIT self->terminate();
}
