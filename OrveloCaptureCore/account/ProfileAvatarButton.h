#pragma once

#include <optional>

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QString>

class AuthGate;
class AvatarService;
class OVButton;
class TokenLabel;

// The account menu: the signed-in user's round picture (or initials) at the foot of
// the main window's rail. A click opens a popover beside it with the user's name, the
// server's host and "Log out", which is refused while the timer runs.
//
// The main window builds it with the stored user name and server address and whether
// the timer runs, and builds it again when one of them changes; the picture it follows
// by itself.
class ProfileAvatarButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int pictureSize = 30;
    static inline const QString trackingHint = QStringLiteral("Stop the timer before logging out.");

    ProfileAvatarButton(AuthGate &gate, AvatarService &avatar, const QString &userName,
                        const QString &serverURL, bool isTracking, QWidget *parent = nullptr);
    ~ProfileAvatarButton() override;

    QString userName() const { return m_userName; }
    QString serverURL() const { return m_serverURL; }
    // The popover, while it is open.
    QFrame *menu() const { return m_menu; }
    bool isMenuShown() const;

    // The host line of the menu: the host of `serverURL`, when it has one.
    static std::optional<QString> hostLine(const QString &serverURL);

    bool isTracking() const { return m_isTracking; }

    // The menu's "Log out".
    void logOut();

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void toggleMenu();
    void closeMenu();
    void updateMenu();

    AuthGate &m_gate;
    AvatarService &m_avatar;
    QString m_userName;
    QString m_serverURL;
    bool m_isTracking = false;

    QPointer<QFrame> m_menu;
    OVButton *m_logOutButton = nullptr;
    TokenLabel *m_trackingLine = nullptr;
};
