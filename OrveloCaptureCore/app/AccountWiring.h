#pragma once

#include "account/LoginView.h"
#include "app/URLRouter.h"
#include "shell/MainSection.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

class AuthGate;
class AvatarService;
class DistributedNotificationCenter;
class NotificationCenter;
class OrveloAuthService;
class QNetworkAccessManager;
class SettingsStore;
struct MainWindowAccountViews;

// The account services of one process: the browser sign-in, the avatar and the URL
// router, wired to the signed-in gate and to the main window's account views.
class AccountServices : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        // Where the extension host reports a refused proxied call; may be null.
        DistributedNotificationCenter *distributed = nullptr;
        QNetworkAccessManager *network = nullptr;
        AuthGate *gate = nullptr;
        // Shows the main window, on a section when one is given.
        std::function<void(std::optional<MainSection>)> openMainWindow;
        // Shows the Settings window.
        std::function<void()> openSettingsWindow;
        // Whether a time-tracking timer runs (paused included). Until time tracking
        // exists it is not given and the answer is "no".
        std::function<bool()> isTracking;
        // The tour import, the capture coordinator's inline editor and the updater's
        // manual check; each may be left empty until its part exists.
        std::function<void(const QUrl &)> importTourFile;
        std::function<void(const OpenedCapture &)> presentInlineEditor;
        std::function<void()> checkForUpdates;
        // Null: message boxes.
        URLRouter::Alerts *alerts = nullptr;
    };

    explicit AccountServices(Dependencies dependencies, QObject *parent = nullptr);
    ~AccountServices() override;

    OrveloAuthService &auth() const { return *m_auth; }
    AvatarService &avatar() const { return *m_avatar; }
    URLRouter &router() const { return *m_router; }

    // Fills the main window's factories for the sign-in screen, the placeholders and
    // the account button.
    void provideViews(MainWindowAccountViews &views);

private:
    Dependencies m_deps;
    std::unique_ptr<OrveloAuthService> m_auth;
    std::unique_ptr<AvatarService> m_avatar;
    std::unique_ptr<URLRouter> m_router;
};

// The one call the application shell makes at GUI set-up, once the gate exists: makes
// the account services, fills in the gate's callbacks (show the sign-in screen, open a
// remembered link, the timer, the avatar on sign-in and sign-out), refreshes the avatar
// when already signed in, and fills the main window's account views.
std::unique_ptr<AccountServices> wireAccountServices(AccountServices::Dependencies dependencies,
                                                     MainWindowAccountViews &views);
