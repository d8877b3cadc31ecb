#include "account/ProfileAvatarButton.h"

#include "account/AccountViewKit.h"
#include "account/AuthGate.h"
#include "account/AvatarService.h"
#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/TokenLabel.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int hitWidth = 52;
constexpr int hitHeight = 46;
constexpr int menuWidth = 230;

// The popover: closes on a click outside it, and that click does not reach the
// button below it, so clicking the avatar again closes rather than reopens.
class AccountMenuPopover : public QFrame
{
public:
    explicit AccountMenuPopover(QWidget *parent) : QFrame(parent, Qt::Popup)
    {
        setObjectName(QStringLiteral("accountMenu"));
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_NoMouseReplay);
        setFixedWidth(menuWidth);
    }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QFrame::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OV::surface.resolved(this));
        painter.setPen(OV::lineSoft.resolved(this));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

ProfileAvatarButton::ProfileAvatarButton(AuthGate &gate, AvatarService &avatar,
                                         const QString &userName, const QString &serverURL,
                                         bool isTracking, QWidget *parent)
    : QAbstractButton(parent), m_gate(gate), m_avatar(avatar), m_userName(userName),
      m_serverURL(serverURL), m_isTracking(isTracking)
{
    setObjectName(QStringLiteral("profileAvatarButton"));
    setFixedSize(hitWidth, hitHeight);
    clickableCursor(this);
    setToolTip(m_userName.isEmpty() ? QStringLiteral("Account") : m_userName);
    connect(&m_avatar, &AvatarService::imageChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &ProfileAvatarButton::toggleMenu);
}

ProfileAvatarButton::~ProfileAvatarButton()
{
    if (m_menu)
        delete m_menu.data();
}

QSize ProfileAvatarButton::sizeHint() const
{
    return {hitWidth, hitHeight};
}

std::optional<QString> ProfileAvatarButton::hostLine(const QString &serverURL)
{
    const QUrl url(serverURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

bool ProfileAvatarButton::isMenuShown() const
{
    return m_menu && m_menu->isVisible();
}

void ProfileAvatarButton::toggleMenu()
{
    if (isMenuShown()) {
        closeMenu();
        return;
    }
    auto *menu = new AccountMenuPopover(this);
    m_menu = menu;
    auto *layout = new QVBoxLayout(menu);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    auto *name = new TokenLabel(m_userName.isEmpty() ? QStringLiteral("Logged in") : m_userName,
                                OV::ink, OrveloType::poppins(13.5, QFont::DemiBold), menu);
    name->setObjectName(QStringLiteral("accountName"));
    name->setElideMode(Qt::ElideRight);
    identity->addWidget(name);
    if (const std::optional<QString> host = hostLine(m_serverURL)) {
        auto *hostLabel =
            new TokenLabel(*host, OV::inkSoft, OrveloType::poppins(11.5, QFont::Normal), menu);
        hostLabel->setObjectName(QStringLiteral("accountHost"));
        hostLabel->setElideMode(Qt::ElideMiddle);
        identity->addWidget(hostLabel);
    }
    layout->addLayout(identity);

    auto *divider = new AccountViewKit::PaintedBackground(
        [](QPainter &painter, const QWidget &widget) {
            painter.fillRect(widget.rect(), OV::lineSoft.resolved(&widget));
        },
        menu);
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    m_logOutButton = new OVButton(QStringLiteral("Log out"), {OVButtonKind::normal, true}, menu);
    m_logOutButton->setObjectName(QStringLiteral("logOutButton"));
    connect(m_logOutButton, &QAbstractButton::clicked, this, &ProfileAvatarButton::logOut);
    layout->addWidget(m_logOutButton, 0, Qt::AlignLeft);

    m_trackingLine =
        new TokenLabel(trackingHint, OV::inkSoft, OrveloType::poppins(11.5, QFont::Normal), menu);
    m_trackingLine->setObjectName(QStringLiteral("trackingHint"));
    m_trackingLine->setWordWrap(true);
    layout->addWidget(m_trackingLine);
    updateMenu();

    // Beside the rail: the popover's leading edge at the button's trailing edge.
    menu->adjustSize();
    menu->move(mapToGlobal(QPoint(width(), (height() - menu->height()) / 2)));
    menu->show();
}

void ProfileAvatarButton::updateMenu()
{
    if (!m_menu)
        return;
    m_logOutButton->setEnabled(!m_isTracking);
    m_trackingLine->setVisible(m_isTracking);
    m_menu->adjustSize();
}

void ProfileAvatarButton::closeMenu()
{
    if (m_menu)
        m_menu->close();
}

void ProfileAvatarButton::logOut()
{
    closeMenu();
    if (!m_gate.isLoggedIn())
        return;
    // The button is disabled while the timer runs; the click may still have been queued.
    if (m_gate.isTracking && m_gate.isTracking())
        return;
    m_gate.store().logout();
    m_gate.setMessage(std::nullopt);
    m_gate.refresh();
}

bool ProfileAvatarButton::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QAbstractButton::event(event);
}

void ProfileAvatarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle((width() - pictureSize) / 2.0, (height() - pictureSize) / 2.0, pictureSize,
                        pictureSize);
    QPainterPath clip;
    clip.addEllipse(circle);

    const QImage picture = m_avatar.image();
    painter.save();
    painter.setClipPath(clip);
    if (!picture.isNull()) {
        // Fill the circle, aspect ratio kept, the overflow cut by the clip.
        const QSizeF scaled =
            QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - scaled.width() / 2,
                            circle.center().y() - scaled.height() / 2, scaled.width(),
                            scaled.height());
        painter.drawImage(target, picture);
    } else {
        painter.fillPath(clip, OV::orange.resolved(this));
        painter.setPen(Qt::white);
        painter.setFont(OrveloType::poppins(12, QFont::DemiBold));
        painter.drawText(circle, Qt::AlignCenter, AuthGate::initials(m_userName));
    }
    painter.restore();
    QColor outline(Qt::white);
    outline.setAlphaF(0.35);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}
