#include "mainwindow/AccountStatusView.h"

#include "account/AuthGate.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "platform/UserDefaults.h"
#include "ui/ElidedLabel.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <algorithm>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>

Q_LOGGING_CATEGORY(lcAccountStatus, "com.orvelo.capture.MainWindow")

namespace {

QColor white(double opacity)
{
    return QColor(255, 255, 255, qRound(255 * opacity));
}

class StatusDot : public QWidget
{
public:
    explicit StatusDot(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(AccountStatusView::dotSize, AccountStatusView::dotSize);
    }
    void setConnected(bool connected)
    {
        m_connected = connected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_connected ? OV::green.resolved(this) : white(0.4));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_connected = false;
};

// A text that reports a single click.
class ClickableText : public ElidedLabel
{
public:
    ClickableText(std::function<void()> onClick, QWidget *parent)
        : ElidedLabel(parent, Qt::ElideMiddle), m_onClick(std::move(onClick))
    {
    }

    // A short host stays whole beside a long name; a long one gives way too.
    QSize minimumSizeHint() const override
    {
        return {std::min(sizeHint().width(), 140), ElidedLabel::minimumSizeHint().height()};
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        ElidedLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

QString AccountStatus::hostOf(const QString &serverAddress)
{
    const QUrl url(serverAddress, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

AccountStatus AccountStatus::derive(bool loggedIn, bool configured, const QString &userName,
                                    const QString &serverAddress)
{
    AccountStatus status;
    status.connected = loggedIn && configured && !userName.isEmpty();
    status.userName = userName;
    status.host = hostOf(serverAddress);
    return status;
}

std::optional<QUrl> AccountStatus::hostLink(const QString &serverAddress)
{
    const QUrl url(serverAddress, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

AccountStatusView::AccountStatusView(SettingsStore &settings, AuthGate &gate,
                                     std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_gate(gate), m_openUrl(std::move(openUrl))
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("accountStatus"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    m_dot = new StatusDot(this);
    // Names and hosts come from the server: plain text, cut where the bar is short.
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 12.5));
    m_host = new ClickableText([this] { openHost(); }, this);
    m_host->setObjectName(QStringLiteral("accountHost"));
    m_host->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 10));
    setTextColor(m_host, white(0.55));
    clickableCursor(m_host);

    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addWidget(m_host, 0, Qt::AlignVCenter);
    refresh();
}

void AccountStatusView::refresh()
{
    const UserDefaults &defaults = m_settings.defaults();
    m_status = AccountStatus::derive(
        m_gate.isLoggedIn(), m_settings.isConfigured(),
        defaults.string(SettingsKeys::connectedUserName).value_or(QString()),
        defaults.string(SettingsKeys::odooUrl).value_or(QString()));

    static_cast<StatusDot *>(m_dot)->setConnected(m_status.connected);
    m_name->setText(m_status.connected ? m_status.userName : QStringLiteral("Not connected"));
    setTextColor(m_name, white(m_status.connected ? 0.85 : 0.55));
    m_host->setText(m_status.host);
    m_host->setVisible(m_status.connected && !m_status.host.isEmpty());
}

void AccountStatusView::openHost()
{
    // The address is read again: it may have changed since the bar was drawn.
    const QString address =
        m_settings.defaults().string(SettingsKeys::odooUrl).value_or(QString());
    const std::optional<QUrl> link = AccountStatus::hostLink(address);
    if (!link) {
        qCInfo(lcAccountStatus) << "Not opening the server address: not an http or https address";
        return;
    }
    m_openUrl(*link);
}
