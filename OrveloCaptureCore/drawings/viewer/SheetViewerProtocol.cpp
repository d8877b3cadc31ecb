#include "drawings/viewer/SheetViewerProtocol.h"

#include "foundation/RecordCodec.h"

#include <QLocalSocket>
#include <QtEndian>

namespace SheetViewerProtocol {

namespace {

// Functions, not QString constants: frames may be made during static initialisation.
QString nameKey() { return QStringLiteral("name"); }
QString bodyKey() { return QStringLiteral("body"); }
QString messageKey() { return QStringLiteral("message"); }
QString tokenKey() { return QStringLiteral("token"); }
// Kind and call id, before the JSON.
constexpr int fixedSize = 1 + 4;

bool isKnown(quint8 kind)
{
    return kind >= quint8(Kind::Hello) && kind <= quint8(Kind::Notice);
}

} // namespace

QByteArray encode(const Message &message)
{
    const QByteArray json =
        JsonValue(JsonObject{{nameKey(), message.name}, {bodyKey(), message.body}}).data();
    QByteArray frame(headerSize + fixedSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(fixedSize + json.size()), frame.data());
    frame[headerSize] = char(message.kind);
    qToBigEndian<quint32>(message.id, frame.data() + headerSize + 1);
    frame += json;
    return frame;
}

void Reader::append(const QByteArray &bytes)
{
    if (m_error == Error::None)
        m_buffer += bytes;
}

std::optional<Message> Reader::next()
{
    if (m_error != Error::None || m_buffer.size() < headerSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > maxFrameSize) {
        m_error = Error::Oversized;
        m_buffer.clear();
        return std::nullopt;
    }
    if (length < fixedSize) {
        m_error = Error::Malformed;
        m_buffer.clear();
        return std::nullopt;
    }
    if (quint64(m_buffer.size()) < quint64(headerSize) + length)
        return std::nullopt;

    const quint8 kind = quint8(m_buffer.at(headerSize));
    if (!isKnown(kind)) {
        m_error = Error::UnknownKind;
        m_buffer.clear();
        return std::nullopt;
    }
    Message message;
    message.kind = Kind(kind);
    message.id = qFromBigEndian<quint32>(m_buffer.constData() + headerSize + 1);
    const QByteArrayView json(m_buffer.constData() + headerSize + fixedSize,
                              qsizetype(length) - fixedSize);
    bool wellFormed = false;
    try {
        const JsonValue parsed = JsonValue::parse(json);
        if (const JsonObject *object = parsed.object()) {
            const JsonValue name = object->value(nameKey());
            const JsonValue body = object->value(bodyKey());
            if (name.string() && body.object()) {
                message.name = *name.string();
                message.body = *body.object();
                wellFormed = true;
            }
        }
    } catch (const DecodingError &) {
    }
    m_buffer.remove(0, headerSize + qsizetype(length));
    if (!wellFormed) {
        m_error = Error::Malformed;
        m_buffer.clear();
        return std::nullopt;
    }
    return message;
}

void Reader::finish()
{
    if (m_error == Error::None && !m_buffer.isEmpty()) {
        m_error = Error::Truncated;
        m_buffer.clear();
    }
}

Channel::Channel(QLocalSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &Channel::readAvailable);
    connect(m_socket, &QLocalSocket::disconnected, this, [this] {
        readAvailable();
        m_reader.finish();
        goneOnce();
    });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (m_socket->state() != QLocalSocket::ConnectedState)
            goneOnce();
    });
}

Channel::~Channel()
{
    // Whoever waits hears of it; nobody is told of the close itself any more.
    m_gone = true;
    failPending(QStringLiteral("The sheet viewer stopped."));
    m_socket->disconnect(this);
}

bool Channel::isOpen() const
{
    return !m_gone && m_socket->state() == QLocalSocket::ConnectedState;
}

void Channel::sendHello(const QString &token)
{
    write({Kind::Hello, 0, QStringLiteral("hello"), {{tokenKey(), token}}});
}

void Channel::call(const QString &name, const JsonObject &body, Answer answer)
{
    if (!isOpen()) {
        if (answer)
            answer({false, {}, QStringLiteral("The sheet viewer stopped.")});
        return;
    }
    const quint32 id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1;
    m_pending.insert(id, std::move(answer));
    write({Kind::Request, id, name, body});
}

void Channel::notify(const QString &name, const JsonObject &body)
{
    write({Kind::Notice, 0, name, body});
}

void Channel::reply(quint32 id, const JsonObject &body)
{
    write({Kind::Reply, id, QStringLiteral("reply"), body});
}

void Channel::fail(quint32 id, const QString &message)
{
    write({Kind::Failure, id, QStringLiteral("failure"), {{messageKey(), message}}});
}

void Channel::close()
{
    if (m_gone)
        return;
    // Gone before the abort, whose "disconnected" would read what is still buffered.
    QPointer<QLocalSocket> socket(m_socket);
    goneOnce();
    if (socket)
        socket->abort();
}

void Channel::finish()
{
    if (m_gone)
        return;
    m_socket->disconnectFromServer();
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        goneOnce();
}

void Channel::write(const Message &message)
{
    if (isOpen())
        m_socket->write(encode(message));
}

void Channel::readAvailable()
{
    if (m_gone)
        return;
    m_reader.append(m_socket->readAll());
    const QPointer<Channel> self(this);
    while (std::optional<Message> message = m_reader.next()) {
        handle(*message);
        if (!self || m_gone)
            return;
    }
    if (m_reader.error() != Reader::Error::None)
        close();
}

void Channel::handle(const Message &message)
{
    switch (message.kind) {
    case Kind::Hello: {
        const JsonValue token = message.body.value(tokenKey());
        Q_EMIT hello(token.string() ? *token.string() : QString());
        return;
    }
    case Kind::Request:
        Q_EMIT request(message.id, message.name, message.body);
        return;
    case Kind::Reply:
    case Kind::Failure: {
        // An answer to no call of ours is the peer's fault: dropped.
        const auto it = m_pending.find(message.id);
        if (it == m_pending.end()) {
            close();
            return;
        }
        const Answer answer = std::move(*it);
        m_pending.erase(it);
        Outcome outcome;
        outcome.ok = message.kind == Kind::Reply;
        if (outcome.ok) {
            outcome.body = message.body;
        } else {
            const JsonValue text = message.body.value(messageKey());
            outcome.message = text.string() ? *text.string() : QStringLiteral("The call failed.");
        }
        if (answer)
            answer(outcome);
        return;
    }
    case Kind::Notice:
        Q_EMIT notice(message.name, message.body);
        return;
    }
}

void Channel::failPending(const QString &message)
{
    const QHash<quint32, Answer> pending = std::exchange(m_pending, {});
    for (const Answer &answer : pending) {
        if (answer)
            answer({false, {}, message});
    }
}

void Channel::goneOnce()
{
    if (m_gone)
        return;
    m_gone = true;
    const QPointer<Channel> self(this);
    failPending(QStringLiteral("The sheet viewer stopped."));
    if (self)
        Q_EMIT closed();
}

} // namespace SheetViewerProtocol
