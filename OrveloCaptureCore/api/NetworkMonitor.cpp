#include "api/NetworkMonitor.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNetworkMonitor, "com.orvelo.capture.NetworkMonitor", QtInfoMsg)

namespace {

QNetworkInformation *reachabilityBackend()
{
    if (QNetworkInformation *loaded = QNetworkInformation::instance())
        return loaded;
    // The default on Linux is NetworkManager; without it any backend that tells
    // reachability (GLib's monitor) will do.
    if (QNetworkInformation::loadDefaultBackend() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return QNetworkInformation::instance();
    return nullptr;
}

} // namespace

NetworkMonitor::NetworkMonitor(QObject *parent) : QObject(parent)
{
    // The backend is a plugin with libraries of its own (some 2 ms to load): it comes
    // with the first report, after the start's own turn, rather than during it.
    QMetaObject::invokeMethod(this, &NetworkMonitor::follow, Qt::QueuedConnection);
}

void NetworkMonitor::follow()
{
    QNetworkInformation *backend = reachabilityBackend();
    if (!backend) {
        qCWarning(lcNetworkMonitor) << "No reachability backend; the network counts as available";
        return;
    }
    qCDebug(lcNetworkMonitor) << "Reachability from" << backend->backendName();
    connect(backend, &QNetworkInformation::reachabilityChanged, this, &NetworkMonitor::report);
    // The current state is the first report, delivered like every later one.
    report(backend->reachability());
}

std::optional<bool> NetworkMonitor::isUsable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown:
        return std::nullopt;
    case QNetworkInformation::Reachability::Disconnected:
        return false;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return true;
    }
    return std::nullopt;
}

void NetworkMonitor::report(QNetworkInformation::Reachability reachability)
{
    const std::optional<bool> usable = isUsable(reachability);
    if (!usable)
        return;
    const bool changed = *usable != m_isConnected;
    m_isConnected = *usable;
    Q_EMIT pathReported(m_isConnected);
    if (changed)
        Q_EMIT isConnectedChanged(m_isConnected);
}
