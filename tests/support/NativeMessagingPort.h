#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// The browser's end of a native-messaging connection: starts a host process with
// its standard input and output on pipes, writes frames to it and reads its frames
// back. Standard error is kept apart for the test to read.
class NativeMessagingPort
{
public:
    // The real application executable (or any program) with `arguments`.
    NativeMessagingPort(const QString &program, const QStringList &arguments);
    // A child of the test executable registered under `name`.
    struct Child
    {
        QString name;
    };
    NativeMessagingPort(const Child &child, const QStringList &arguments);
    ~NativeMessagingPort();
    NativeMessagingPort(const NativeMessagingPort &) = delete;
    NativeMessagingPort &operator=(const NativeMessagingPort &) = delete;

    qint64 pid() const { return m_process.processId(); }

    void send(const QJsonObject &message);
    // Bytes as they are, for framing tests.
    void sendRaw(const QByteArray &bytes);
    static QByteArray frame(const QByteArray &body);

    // The next whole frame, waiting up to `timeoutMs`.
    std::optional<QByteArray> nextFrame(int timeoutMs = 10000);
    // The next frame parsed as a JSON object (nothing when none came or it is not one).
    std::optional<QJsonObject> next(int timeoutMs = 10000);
    // The next message of `type`, skipping (and keeping in `skipped`) the others.
    std::optional<QJsonObject> nextOfType(const QString &type, int timeoutMs = 10000);
    // Every frame that arrives until nothing more has come for `quietMs`.
    QList<QJsonObject> drain(int quietMs = 500);

    void closeInput();
    // Closes our end of its standard output: the host's next write finds no reader.
    void closeOutputReader();
    bool waitForExit(int timeoutMs = 15000);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QByteArray standardError();
    // Bytes after the last whole frame (a host must never leave any).
    QByteArray pendingBytes() const { return m_buffer; }

    QList<QJsonObject> skipped;

private:
    std::optional<QByteArray> takeFrame();

    QProcess m_process;
    QByteArray m_buffer;
    QByteArray m_error;
};
