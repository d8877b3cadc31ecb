#pragma once

// moc cannot parse the standard <concepts> header that JsonValue includes.
#ifndef Q_MOC_RUN
#include "drawings/JsonValue.h"
#endif

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalSocket;

// Between the application and its sheet viewer process, over a local socket. A frame is
// a 4-byte big-endian length, then that many bytes: the kind (1 byte), the call id
// (4 bytes, big-endian) and a JSON object {"name": …, "body": {…}}. A frame longer than
// maxFrameSize is refused from its length alone, before anything is allocated for it.
namespace SheetViewerProtocol {

inline constexpr quint32 maxFrameSize = 16 * 1024 * 1024;
inline constexpr int headerSize = 4;

enum class Kind : quint8 {
    Hello = 1,   // the viewer's first frame: {"token": …}
    Request = 2, // wants a Reply or a Failure with the same id
    Reply = 3,
    Failure = 4, // body {"message": …}
    Notice = 5,  // no answer
};

struct Message
{
    Kind kind = Kind::Notice;
    quint32 id = 0;
    QString name;
    JsonObject body;
    friend bool operator==(const Message &, const Message &) = default;
};

QByteArray encode(const Message &message);

// Takes the bytes as they arrive and gives back whole messages. Once it has met a bad
// frame it stays failed and gives nothing more.
class Reader
{
public:
    enum class Error { None, Oversized, UnknownKind, Malformed, Truncated };

    void append(const QByteArray &bytes);
    // The next whole message; none while its bytes are still missing or once failed.
    std::optional<Message> next();
    // The peer has gone: bytes of an unfinished frame make it a truncated one.
    void finish();
    Error error() const { return m_error; }

private:
    QByteArray m_buffer;
    Error m_error = Error::None;
};

// One end of the socket: sends messages, matches answers to calls, and hands on the
// peer's requests and notices. A peer that sends a bad frame is dropped. When the socket
// goes, every call still waiting fails.
class Channel : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        bool ok = false;
        JsonObject body;  // the reply's body
        QString message;  // why it failed
    };
    using Answer = std::function<void(const Outcome &)>;

    // Takes `socket` over (and deletes it with itself).
    explicit Channel(QLocalSocket *socket, QObject *parent = nullptr);
    ~Channel() override;

    bool isOpen() const;
    void sendHello(const QString &token);
    // `answer` runs exactly once: with the reply, or with the failure when the peer
    // fails the call or goes first.
    void call(const QString &name, const JsonObject &body, Answer answer);
    void notify(const QString &name, const JsonObject &body);
    void reply(quint32 id, const JsonObject &body);
    void fail(quint32 id, const QString &message);
    // Drops the peer now.
    void close();
    // Closes once what was sent has been written.
    void finish();

Q_SIGNALS:
    void hello(const QString &token);
    // Answer with reply() or fail() and the same id.
    void request(quint32 id, const QString &name, const JsonObject &body);
    void notice(const QString &name, const JsonObject &body);
    // The socket went, or the peer was dropped for a bad frame. Once.
    void closed();

private:
    void readAvailable();
    void handle(const Message &message);
    void write(const Message &message);
    void failPending(const QString &message);
    void goneOnce();

    QLocalSocket *m_socket;
    Reader m_reader;
    QHash<quint32, Answer> m_pending;
    quint32 m_nextId = 1;
    bool m_gone = false;
};

} // namespace SheetViewerProtocol
