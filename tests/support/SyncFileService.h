#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class QProcess;

// The server's file service on the loopback, as tests/support/sync_file_service.py
// plays it: content-addressed uploads in chunks that persist in a folder, with
// controls to slow chunks, drop a connection or script failure answers. Runs as a
// child process for the life of the object.
//
// Uses no event loop: every call here blocks until the service has answered, so it is
// safe in the middle of a test's awaited task and in a benchmark.
class SyncFileService
{
public:
    // One file-service request the service saw, in arrival order.
    struct Request
    {
        QByteArray method;
        QString path;                 // without the query
        std::optional<qint64> offset; // of a chunk
        qint64 length = 0;            // body bytes received
        int status = 0;               // 0: not answered yet, or the connection was dropped
    };

    // Starts the service on `folder`, or on a temporary folder of its own when empty.
    // Throws std::runtime_error when it does not announce its port in time.
    explicit SyncFileService(const QString &folder = {});
    ~SyncFileService();
    SyncFileService(const SyncFileService &) = delete;
    SyncFileService &operator=(const SyncFileService &) = delete;

    static QString scriptPath();

    // "http://127.0.0.1:<port>", the address to give the client as "odoo_url".
    QUrl url() const;
    QString folder() const { return m_folder; }

    // POST /_control; see the script for the keys. Throws std::runtime_error when the
    // service does not take it.
    void control(const QJsonObject &settings);
    QList<Request> log() const;
    // Where the service keeps a complete file (present once the upload completed).
    QString storedFile(const QString &sha256) const;

private:
    QByteArray call(const QByteArray &method, const QByteArray &path, const QByteArray &body) const;

    std::unique_ptr<QTemporaryDir> m_ownFolder;
    QString m_folder;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};
