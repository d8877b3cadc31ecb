#include "app/AccountWiring.h"

#include "settings/AccountNotifications.h"
#include "account/AuthGate.h"
#include "account/AvatarService.h"
#include "account/FeaturePlaceholderView.h"
#include "account/LoginView.h"
#include "account/OrveloAuthService.h"
#include "account/ProfileAvatarButton.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowAccountViews.h"
#include "platform/DistributedNotificationCenter.h"

#include <QPointer>

AccountServices::AccountServices(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    m_auth = std::make_unique<OrveloAuthService>(*m_deps.settings, m_deps.network);
    m_avatar =
        std::make_unique<AvatarService>(*m_deps.settings, *m_deps.notifications, m_deps.network);

    AuthGate &gate = *m_deps.gate;
    URLRouter::Dependencies routing;
    routing.gate = &gate;
    routing.auth = m_auth.get();
    routing.defaults = &m_deps.settings->defaults();
    routing.openMainWindow = m_deps.openMainWindow;
    routing.openSettingsWindow = m_deps.openSettingsWindow;
    routing.alerts = m_deps.alerts;
    routing.importTourFile = m_deps.importTourFile;
    routing.presentInlineEditor = m_deps.presentInlineEditor;

    // The gate's callbacks go in before the router listens: an early file may already
    // need them.
    gate.presentLogin = [open = m_deps.openMainWindow] {
        if (open)
            open(std::nullopt);
    };
    QPointer<AccountServices> self(this);
    gate.openPendingURL = [self](const QUrl &url) {
        if (self)
            self->m_router->routeIncomingURL(url);
    };
    gate.isTracking = [tracking = m_deps.isTracking] { return tracking ? tracking() : false; };
    gate.onLoggedIn = [self] {
        if (self)
            self->m_avatar->refresh();
    };
    gate.onLoggedOut = [self] {
        if (self)
            self->m_avatar->clear();
    };

    // A call the extension host made for the extension was refused: the key is bad here
    // as well, and the gate treats it like a refusal of its own.
    if (m_deps.distributed) {
        m_deps.distributed->observe(AccountNotifications::proxyAuthRejected, this,
                                    [notifications = m_deps.notifications](const QVariantMap &) {
                                        notifications->post(AccountNotifications::authRejected);
                                    });
    }

    m_router = std::make_unique<URLRouter>(std::move(routing), m_deps.notifications);
    if (gate.isLoggedIn())
        m_avatar->refresh();
}

AccountServices::~AccountServices()
{
    // The gate outlives these services; its callbacks must not reach them any more.
    AuthGate &gate = *m_deps.gate;
    gate.openPendingURL = nullptr;
    gate.onLoggedIn = nullptr;
    gate.onLoggedOut = nullptr;
}

void AccountServices::provideViews(MainWindowAccountViews &views)
{
    QPointer<AccountServices> self(this);
    views.makeLoginView = [self](QWidget *parent) -> QWidget * {
        if (!self)
            return nullptr;
        LoginView::Hooks hooks;
        hooks.checkForUpdates = self->m_deps.checkForUpdates;
        return new LoginView(*self->m_auth, *self->m_deps.gate, self->m_deps.settings->defaults(),
                             hooks, parent);
    };
    views.makePlaceholderView = [self](MainSection section, QWidget *parent) -> QWidget * {
        if (!self)
            return nullptr;
        return new FeaturePlaceholderView(section, *self->m_deps.gate, parent);
    };
    views.makeAvatarButton = [self](const QString &userName, const QString &serverURL,
                                    bool isTracking, QWidget *parent) -> QWidget * {
        if (!self)
            return nullptr;
        return new ProfileAvatarButton(*self->m_deps.gate, *self->m_avatar, userName, serverURL,
                                       isTracking, parent);
    };
}

std::unique_ptr<AccountServices> wireAccountServices(AccountServices::Dependencies dependencies,
                                                     MainWindowAccountViews &views)
{
    auto services = std::make_unique<AccountServices>(std::move(dependencies));
    services->provideViews(views);
    return services;
}
