#include "platform/AccessibilityFocusWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccessibilityFocus, "com.orvelo.capture.AccessibilityFocus")

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");
const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QString focusEvent = QStringLiteral("object:state-changed:focused");

// An application that does not answer within this keeps its keys recorded rather
// than dropped for good.
constexpr int askTimeoutMs = 500;

} // namespace

AccessibilityFocusWatcher::AccessibilityFocusWatcher(QObject *parent) : QObject(parent)
{
    static int instances = 0;
    m_connectionName = QStringLiteral("orvelo-accessibility-%1").arg(++instances);
}

AccessibilityFocusWatcher::~AccessibilityFocusWatcher()
{
    stop();
}

void AccessibilityFocusWatcher::start()
{
    if (m_started)
        return;
    m_started = true;
    const quint64 generation = ++m_generation;

    // The address may be given directly, as the accessibility tools' launcher does for
    // programs it starts.
    const QString given = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!given.isEmpty()) {
        connectToBus(given);
        return;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        qCInfo(lcAccessibilityFocus) << "No session bus: password fields cannot be recognised";
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The bus is started on demand, which takes a moment the first time.
    auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(ask, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                QDBusPendingReply<QString> reply = *call;
                if (generation != m_generation)
                    return;
                if (reply.isError() || reply.value().isEmpty()) {
                    qCInfo(lcAccessibilityFocus).noquote()
                        << "No accessibility bus answered; password fields cannot be recognised:"
                        << reply.error().message();
                    return;
                }
                connectToBus(reply.value());
            });
}

void AccessibilityFocusWatcher::connectToBus(const QString &address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        qCInfo(lcAccessibilityFocus)
            << "Cannot connect to the accessibility bus:" << bus.lastError().message();
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    m_bus = bus;
    // Any sender, any object: every application reports its own objects' focus.
    bus.connect(QString(), QString(), objectEvents, QStringLiteral("StateChanged"), this,
                SLOT(stateChanged(QDBusMessage)));

    // Applications send events only when some listener registered for them; the
    // registration lasts as long as this connection.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        registryService, registryPath, registryInterface, QStringLiteral("RegisterEvent"));
    registration << focusEvent << QStringList() << QString();
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(registration, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                if (generation != m_generation)
                    return;
                if (call->isError()) {
                    qCInfo(lcAccessibilityFocus).noquote()
                        << "The accessibility registry refused the focus listener:"
                        << call->error().message();
                    return;
                }
                m_listening = true;
                qCInfo(lcAccessibilityFocus) << "Following the accessible focus";
                Q_EMIT listeningChanged(true);
            });
}

void AccessibilityFocusWatcher::stop()
{
    if (!m_started)
        return;
    m_started = false;
    ++m_generation;
    m_focus.reset();
    if (m_bus) {
        m_bus->disconnect(QString(), QString(), objectEvents, QStringLiteral("StateChanged"), this,
                          SLOT(stateChanged(QDBusMessage)));
        m_bus.reset();
        // Closing the connection also ends the registration at the registry.
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    if (m_listening) {
        m_listening = false;
        Q_EMIT listeningChanged(false);
    }
}

AccessibilityFocusWatcher::FocusedField
AccessibilityFocusWatcher::focusedField(std::optional<qint64> activeProcess) const
{
    if (!m_focus)
        return FocusedField::None;
    if (activeProcess && m_focus->processId && *activeProcess != *m_focus->processId)
        return FocusedField::None;
    return m_focus->role;
}

void AccessibilityFocusWatcher::stateChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || args.at(0).toString() != u"focused")
        return;
    const bool gained = args.at(1).toInt() != 0;
    const QString service = message.service();
    const QString path = message.path();
    if (!gained) {
        if (m_focus && m_focus->service == service && m_focus->path == path) {
            Q_EMIT focusAboutToChange();
            ++m_generation;
            m_focus.reset();
            Q_EMIT focusChanged();
        }
        return;
    }
    Q_EMIT focusAboutToChange();
    ++m_generation;
    ++m_focusSerial;
    m_focus = Focus{service, path, FocusedField::Asking, std::nullopt};
    askAbout(service, path);
    Q_EMIT focusChanged();
}

void AccessibilityFocusWatcher::askAbout(const QString &service, const QString &path)
{
    if (!m_bus)
        return;
    const quint64 generation = m_generation;

    QDBusMessage role = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
    auto *roleCall = new QDBusPendingCallWatcher(m_bus->asyncCall(role, askTimeoutMs), this);
    connect(roleCall, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                QDBusPendingReply<quint32> reply = *call;
                if (generation != m_generation || !m_focus)
                    return;
                // An object that cannot tell its role is taken for an ordinary one.
                m_focus->role = !reply.isError() && reply.value() == passwordTextRole
                                    ? FocusedField::Password
                                    : FocusedField::Other;
                Q_EMIT focusChanged();
            });

    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    owner << service;
    auto *ownerCall = new QDBusPendingCallWatcher(m_bus->asyncCall(owner, askTimeoutMs), this);
    connect(ownerCall, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                QDBusPendingReply<quint32> reply = *call;
                if (generation != m_generation || !m_focus || reply.isError())
                    return;
                m_focus->processId = qint64(reply.value());
            });
}
