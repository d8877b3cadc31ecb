#include "DistributedNotificationCenter.h"

#include <limits>
#include <optional>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDistributed, "com.orvelo.capture.DistributedNotifications")

namespace {

const QString userInfoSignature = QStringLiteral("a{sv}");

// D-Bus member names: [A-Za-z_][A-Za-z0-9_]*, at most 255 characters.
bool isValidMemberName(QStringView verb)
{
    if (verb.isEmpty() || verb.size() > 255)
        return false;
    for (qsizetype i = 0; i < verb.size(); ++i) {
        const char16_t c = verb[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// The wire form of a user-info value: every integer as int64 ('x') so that a receiver
// sees one integer type whatever width the poster used.
std::optional<QVariant> toWireValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Double:
        return value;
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(value.toLongLong());
    default:
        return std::nullopt;
    }
}

bool isWireValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<QVariantMap> decodeUserInfo(const QVariant &argument)
{
    QVariantMap userInfo;
    if (argument.userType() == qMetaTypeId<QDBusArgument>()) {
        const auto dbusArgument = argument.value<QDBusArgument>();
        if (dbusArgument.currentSignature() != userInfoSignature)
            return std::nullopt;
        dbusArgument >> userInfo;
    } else if (argument.typeId() == QMetaType::QVariantMap) {
        userInfo = argument.toMap();
    } else {
        return std::nullopt;
    }
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it) {
        // Demarshalling leaves the variant wrapper in place for some values.
        if (it->userType() == qMetaTypeId<QDBusVariant>())
            *it = it->value<QDBusVariant>().variant();
        if (!isWireValue(*it))
            return std::nullopt;
    }
    return userInfo;
}

} // namespace

DistributedNotificationCenter::DistributedNotificationCenter(QDBusConnection connection,
                                                             QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_peers(m_connection)
{
    if (!m_connection.isConnected()) {
        qCWarning(lcDistributed) << "The session bus is not reachable:"
                                 << m_connection.lastError().message();
        return;
    }
    // An empty service and member subscribe to every member from any sender.
    if (!m_connection.connect(QString(), objectPath, interfaceName, QString(), this,
                              SLOT(handleSignal(QDBusMessage)))) {
        qCWarning(lcDistributed) << "Could not subscribe to notifications:"
                                 << m_connection.lastError().message();
    }
}

bool DistributedNotificationCenter::isConnected() const
{
    return m_connection.isConnected();
}

bool DistributedNotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    const QStringView verb = QStringView(name).mid(namePrefix.size());
    if (!name.startsWith(namePrefix) || !isValidMemberName(verb)) {
        qCWarning(lcDistributed) << "Refused to post a notification with the name" << name;
        return false;
    }
    QVariantMap wireInfo;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
        const auto value = toWireValue(*it);
        if (!value) {
            qCWarning(lcDistributed) << "Refused to post" << name << "- the value of" << it.key()
                                     << "has the unsupported type" << it->typeName();
            return false;
        }
        wireInfo.insert(it.key(), *value);
    }

    QDBusMessage message = QDBusMessage::createSignal(objectPath, interfaceName, verb.toString());
    message << wireInfo;
    if (!m_connection.send(message)) {
        qCWarning(lcDistributed) << "Could not post" << name << ":"
                                 << m_connection.lastError().message();
        return false;
    }
    return true;
}

void DistributedNotificationCenter::waitUntilRouted()
{
    // The bus handles one connection's messages in order: once it has answered this
    // call, it has routed every signal sent before it.
    m_connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus.Peer"),
                                                     QStringLiteral("Ping")));
}

QMetaObject::Connection
DistributedNotificationCenter::observe(const QString &name, QObject *context,
                                       std::function<void(const QVariantMap &)> handler)
{
    return connect(
        this, &DistributedNotificationCenter::received, context,
        [name, handler = std::move(handler)](const QString &received, const QVariantMap &userInfo) {
            if (received == name)
                handler(userInfo);
        });
}

void DistributedNotificationCenter::handleSignal(const QDBusMessage &message)
{
    const QString name = namePrefix + message.member();
    if (message.signature() != userInfoSignature || message.arguments().size() != 1) {
        qCDebug(lcDistributed) << "Ignored" << name << "with the signature" << message.signature();
        return;
    }
    if (!m_peers.isTrusted(message.service()))
        return;
    const auto userInfo = decodeUserInfo(message.arguments().constFirst());
    if (!userInfo) {
        qCDebug(lcDistributed) << "Ignored" << name << "with values of unsupported types";
        return;
    }
    Q_EMIT received(name, *userInfo);
}


std::optional<QString> DistributedNotificationCenter::stringValue(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
