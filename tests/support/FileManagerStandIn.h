#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

// The desktop's file manager (org.freedesktop.FileManager1) on the test session's bus
// while started: it records every ShowItems, ShowFolders and ShowItemProperties call
// and answers each with success.
//
// It has a bus connection of its own and answers from a thread of its own, so the
// application's calls through the default session connection are answered even while
// the test's thread is busy or blocked. The well-known name is one per bus: start()
// fails while anyone else holds it, and stop() (or destruction) gives it back.
class FileManagerStandIn
{
public:
    struct Call
    {
        QString method; // "ShowItems", "ShowFolders" or "ShowItemProperties"
        QStringList uris;
        QString startupId;

        bool operator==(const Call &) const = default;
    };

    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    FileManagerStandIn();
    ~FileManagerStandIn();
    FileManagerStandIn(const FileManagerStandIn &) = delete;
    FileManagerStandIn &operator=(const FileManagerStandIn &) = delete;

    // Claims the name; false (with errorString()) when the bus is unreachable or the
    // name is taken.
    bool start();
    void stop();
    bool isRunning() const { return m_service != nullptr; }
    QString errorString() const { return m_error; }
    // The unique name of its connection, for a round trip through it.
    QString uniqueName() const { return m_uniqueName; }

    // Every call so far, in arrival order.
    QList<Call> calls() const;
    // The URIs of every ShowItems call so far, in order.
    QStringList uris() const;
    // Runs the caller's event loop until at least `count` calls arrived.
    bool waitForCalls(qsizetype count = 1, int timeoutMs = 15000) const;
    // A round trip from the default session connection through the stand-in's: once it
    // returns, every answer given so far has reached that connection and the handlers
    // waiting for them have run. For tests that check what a caller did not do next.
    bool waitUntilAnswersDelivered() const;

private:
    struct Log;
    class Service;

    void fail(const QString &error);

    std::shared_ptr<Log> m_log;
    QThread m_thread;
    Service *m_service = nullptr; // lives in m_thread
    QString m_connectionName;
    QString m_uniqueName;
    QString m_error;
};
