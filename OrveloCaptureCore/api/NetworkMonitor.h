#pragma once

#include <optional>

#include <QNetworkInformation>
#include <QObject>

// Whether a usable network path exists right now, for features that work offline
// and synchronise later. Backed by Qt's reachability backend (NetworkManager, else
// GLib's network monitor); with no backend at all it keeps reporting connected.
//
// Created once by the application on the main thread and passed to its readers.
class NetworkMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    explicit NetworkMonitor(QObject *parent = nullptr);

    // True from creation until the backend's first report.
    bool isConnected() const { return m_isConnected; }

    // Usable for a reachability (a local network counts: the server may be on it);
    // nothing for Unknown, which reports nothing.
    static std::optional<bool> isUsable(QNetworkInformation::Reachability reachability);

Q_SIGNALS:
    // Every report of the backend, also when the answer stays the same.
    void pathReported(bool isConnected);
    void isConnectedChanged(bool isConnected);

private:
    void follow();
    void report(QNetworkInformation::Reachability reachability);

    bool m_isConnected = true;
};
