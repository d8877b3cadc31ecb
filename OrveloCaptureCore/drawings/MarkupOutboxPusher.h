#pragma once

#include <memory>

#include <QObject>
#include <qcoro/qcorotask.h>

class MarkupOutboxHub;
class NetworkMonitor;
class NotificationCenter;
class SettingsStore;

// Sends the configured server's queued markups whatever window is open: once the
// application has started, after every change of connection (a sign-in, a keyring
// unlocked later) and when the network comes back. A server whose queue was never
// made is left alone, so nothing is created for those who do not use drawings.
//
// GUI thread. Passes never overlap: a trigger during a pass runs one more afterwards.
class MarkupOutboxPusher : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        MarkupOutboxHub *hub = nullptr;
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        // Null: the network counts as up.
        NetworkMonitor *network = nullptr;
    };

    explicit MarkupOutboxPusher(Dependencies dependencies, QObject *parent = nullptr);
    ~MarkupOutboxPusher() override;

    // Follows the connection and the network from now on, and runs a first pass.
    void start();
    // A pass on the next turn of the event loop.
    void schedule();

private:
    QCoro::Task<> pushQueued();

    Dependencies m_deps;
    bool m_scheduled = false;
    bool m_running = false;
    bool m_again = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
