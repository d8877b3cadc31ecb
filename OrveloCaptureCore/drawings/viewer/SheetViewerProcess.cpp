#include "drawings/viewer/SheetViewerProcess.h"

#include "drawings/viewer/SheetPage.h"
#include "drawings/viewer/SheetViewerProtocol.h"
#include "foundation/RecordCodec.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

Q_LOGGING_CATEGORY(lcSheetViewer, "com.orvelo.capture.SheetViewer")

using SheetViewerProtocol::Channel;

// How long a started viewer has to connect and prove itself.
constexpr int handshakeMs = 30'000;

QString randomHex(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return QString::fromLatin1(random.toHex());
}

// Compares without stopping at the first difference.
bool sameToken(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

std::optional<quint32> pageIdOf(const JsonObject &body)
{
    const std::optional<qint64> id = body.value(QStringLiteral("page")).intValue();
    if (!id || *id <= 0 || *id > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(*id);
}

// The place a page takes in the sheet window: a native window of its own, which the
// viewer's window goes into.
class PageSlot : public QWidget
{
public:
    PageSlot(QWidget *parent, std::function<void(QSize)> resized)
        : QWidget(parent), m_resized(std::move(resized))
    {
        setObjectName(QStringLiteral("sheetViewerSlot"));
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_resized(event->size());
    }

private:
    std::function<void(QSize)> m_resized;
};

} // namespace

// A page of a sheet window whose page runs in the viewer process.
class RemoteSheetPage : public SheetPage
{
public:
    RemoteSheetPage(SheetViewerProcess &process, quint32 id, QString folder)
        : m_process(&process), m_id(id), m_folder(std::move(folder))
    {
    }

    ~RemoteSheetPage() override
    {
        if (Channel *channel = m_process ? m_process->channel() : nullptr) {
            for (const quint32 callId : std::as_const(m_calls))
                channel->fail(callId, QStringLiteral("The sheet window closed."));
        }
        if (m_process)
            m_process->detach(m_id);
    }

    quint32 id() const { return m_id; }

    QWidget *widget(QWidget *parent) override
    {
        if (!m_slot && parent && !m_madeSlot) {
            m_madeSlot = true;
            m_slot = new PageSlot(parent, [this](QSize size) { resized(size); });
        }
        return m_slot;
    }

    void load() override
    {
        m_wantsLoad = true;
        if (!m_process)
            return fail(SheetViewerProcess::stoppedText());
        if (m_open)
            return loadOpen();
        m_process->attach(this);
    }

    void setSheetFile(const QString &path) override
    {
        m_sheetFile = path;
        if (m_open)
            notify(QStringLiteral("file"), {{QStringLiteral("path"), path}});
    }

    bool isDirty() const override { return m_dirty; }

    void send(const JsonObject &message) override
    {
        if (m_open)
            notify(QStringLiteral("send"), {{QStringLiteral("message"), JsonValue(message).text()}});
    }

    void reply(const JsonValue &id, const CallOutcome &outcome) override
    {
        const QString key = id.text();
        const auto it = m_calls.find(key);
        if (it == m_calls.end()) {
            SheetPage::reply(id, outcome);
            return;
        }
        const quint32 callId = *it;
        m_calls.erase(it);
        if (Channel *channel = m_process ? m_process->channel() : nullptr)
            channel->reply(callId, {{QStringLiteral("message"),
                                     JsonValue(replyMessage(id, outcome)).text()}});
    }

    // The viewer is connected: the page opens in it.
    void connected()
    {
        Channel *channel = m_process ? m_process->channel() : nullptr;
        if (!channel || m_open || m_opening)
            return;
        if (!m_slot) {
            fail(SheetViewerProcess::stoppedText());
            return;
        }
        m_opening = true;
        const QPointer<RemoteSheetPage> self(this);
        const QSize size = m_slot->size();
        channel->call(QStringLiteral("open"),
                      {{QStringLiteral("page"), qint64(m_id)},
                       {QStringLiteral("folder"), m_folder},
                       {QStringLiteral("file"), m_sheetFile},
                       {QStringLiteral("width"), size.width()},
                       {QStringLiteral("height"), size.height()}},
                      [self](const Channel::Outcome &outcome) {
                          if (!self)
                              return;
                          self->m_opening = false;
                          if (!outcome.ok) {
                              self->fail(outcome.message.isEmpty()
                                             ? SheetViewerProcess::stoppedText()
                                             : outcome.message);
                              return;
                          }
                          if (!self->embed(outcome.body)) {
                              self->fail(SheetViewerProcess::stoppedText());
                              return;
                          }
                          self->m_open = true;
                          if (self->m_wantsLoad)
                              self->loadOpen();
                      });
    }

    // The viewer went: what the page showed and held is gone with it.
    void stopped()
    {
        delete m_container.data();
        const bool wasInUse = m_open || m_opening || m_wantsLoad;
        m_open = false;
        m_opening = false;
        m_wantsLoad = false;
        m_calls.clear();
        if (wasInUse)
            fail(SheetViewerProcess::stoppedText());
    }

    void processGone() { m_process = nullptr; }

    void notice(const QString &name, const JsonObject &body)
    {
        if (name == u"ready") {
            Q_EMIT ready();
        } else if (name == u"dirty") {
            const std::optional<bool> dirty = body.value(QStringLiteral("dirty")).boolValue();
            if (dirty && *dirty != m_dirty) {
                m_dirty = *dirty;
                Q_EMIT dirtyChanged(m_dirty);
            }
        } else if (name == u"saved") {
            const std::optional<qint64> id = body.value(QStringLiteral("id")).intValue();
            if (id)
                Q_EMIT saved(*id, body.value(QStringLiteral("ok")).boolValue() == true);
        } else if (name == u"error") {
            const JsonValue text = body.value(QStringLiteral("message"));
            Q_EMIT pageError(text.string() ? *text.string()
                                           : QStringLiteral("The drawing editor could not start."));
        }
    }

    // The page's call: answered through reply() once the model has its outcome.
    bool call(quint32 callId, const JsonObject &body)
    {
        const JsonValue method = body.value(QStringLiteral("method"));
        const JsonValue idText = body.value(QStringLiteral("id"));
        const JsonValue argsText = body.value(QStringLiteral("args"));
        if (!method.string() || !idText.string() || !argsText.string())
            return false;
        JsonValue id;
        JsonValue args;
        try {
            id = JsonValue::parse(idText.string()->toUtf8());
            args = JsonValue::parse(argsText.string()->toUtf8());
        } catch (const DecodingError &) {
            return false;
        }
        const QString key = id.text();
        if (m_calls.contains(key))
            return false;
        m_calls.insert(key, callId);
        Q_EMIT SheetPage::call(id, *method.string(), args.array() ? *args.array() : JsonArray());
        return true;
    }

private:
    void loadOpen() { notify(QStringLiteral("load"), {}); }

    // Puts the viewer's window for the page into the page's place, then lets the
    // viewer show it.
    bool embed(const JsonObject &opened)
    {
        const JsonValue text = opened.value(QStringLiteral("window"));
        bool parsed = false;
        const quint64 id = text.string() ? text.string()->toULongLong(&parsed) : 0;
        if (!parsed || id == 0 || !m_slot)
            return false;
        delete m_container.data();
        QWindow *foreign = QWindow::fromWinId(WId(id));
        if (!foreign)
            return false;
        m_container = QWidget::createWindowContainer(foreign, m_slot);
        m_container->setObjectName(QStringLiteral("sheetViewerWindow"));
        m_container->setGeometry(m_slot->rect());
        m_container->show();
        notify(QStringLiteral("embedded"), {});
        return true;
    }

    void notify(const QString &name, JsonObject body)
    {
        Channel *channel = m_process ? m_process->channel() : nullptr;
        if (!channel)
            return;
        body.insert(QStringLiteral("page"), qint64(m_id));
        channel->notify(name, body);
    }

    void resized(QSize size)
    {
        // The container hands its size on to the viewer's window.
        if (m_container)
            m_container->setGeometry(QRect(QPoint(), size));
    }

    void fail(const QString &message)
    {
        if (m_dirty) {
            m_dirty = false;
            Q_EMIT dirtyChanged(false);
        }
        Q_EMIT pageError(message);
    }

    QPointer<SheetViewerProcess> m_process;
    const quint32 m_id;
    const QString m_folder;
    QString m_sheetFile;
    QPointer<QWidget> m_slot;
    QPointer<QWidget> m_container;
    bool m_madeSlot = false;
    bool m_wantsLoad = false;
    bool m_opening = false;
    bool m_open = false;
    bool m_dirty = false;
    // The page's call ids (as JSON text) waiting for the model, and their frames' ids.
    QHash<QString, quint32> m_calls;
};

SheetViewerProcess::SheetViewerProcess(QString program, QObject *parent)
    : QObject(parent), m_program(program.isEmpty() ? programBesideApplication() : std::move(program))
{
}

SheetViewerProcess::~SheetViewerProcess()
{
    for (RemoteSheetPage *page : std::as_const(m_pages))
        page->processGone();
    m_pages.clear();
    if (m_channel)
        m_channel->disconnect(this);
    // The running viewer, and any retired one still on its way out.
    const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

QString SheetViewerProcess::programBesideApplication()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/OrveloSheetViewer");
}

QString SheetViewerProcess::stoppedText()
{
    return QStringLiteral("The sheet viewer stopped. Open the sheet again.");
}

std::unique_ptr<SheetPage> SheetViewerProcess::makePage(const QString &folder)
{
    const quint32 id = m_nextPageId++;
    auto page = std::make_unique<RemoteSheetPage>(*this, id, folder);
    m_pages.insert(id, page.get());
    return page;
}

qint64 SheetViewerProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool SheetViewerProcess::isConnected() const
{
    return m_channel && m_channel->isOpen();
}

Channel *SheetViewerProcess::channel() const
{
    return isConnected() ? m_channel.data() : nullptr;
}

void SheetViewerProcess::attach(RemoteSheetPage *page)
{
    if (isConnected()) {
        page->connected();
        return;
    }
    ensureStarted();
}

void SheetViewerProcess::detach(quint32 pageId)
{
    if (!m_pages.remove(pageId))
        return;
    // The viewer closes the page's window, and quits after its last.
    if (Channel *open = channel())
        open->notify(QStringLiteral("close"), {{QStringLiteral("page"), qint64(pageId)}});
    if (m_pages.isEmpty())
        retire();
}

void SheetViewerProcess::retire()
{
    // The viewer quits by itself once it has closed its last window; the next page
    // starts a new one rather than racing this one's end.
    letGo(Leaving::quitsByItself);
}

void SheetViewerProcess::letGo(Leaving how)
{
    if (m_handshake) {
        m_handshake->deleteLater();
        m_handshake = nullptr;
    }
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (Channel *leaving = m_channel.data()) {
        m_channel = nullptr;
        leaving->disconnect(this);
        if (how == Leaving::quitsByItself) {
            connect(leaving, &Channel::closed, leaving, &QObject::deleteLater);
            leaving->finish();
        } else {
            leaving->close();
            leaving->deleteLater();
        }
    }
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            if (how == Leaving::killed)
                process->kill();
            else
                QTimer::singleShot(10'000, process, [process] { process->kill(); });
        }
    }
    m_token.clear();
}

void SheetViewerProcess::ensureStarted()
{
    if (m_process)
        return;

    m_token = randomHex(32);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QStringLiteral("orvelo-sheet-viewer-%1-%2")
                             .arg(::getuid())
                             .arg(randomHex(16));
    if (!m_server->listen(name)) {
        qCWarning(lcSheetViewer) << "Could not listen for the sheet viewer:" << m_server->errorString();
        stop(QStringLiteral("no socket"));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SheetViewerProcess::accept);

    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments({QStringLiteral("--socket"), m_server->fullServerName()});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVELO_SHEET_VIEWER_TOKEN"), m_token);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            stop(QStringLiteral("could not start ") + m_program);
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        stop(status == QProcess::CrashExit ? QStringLiteral("crashed")
                                           : QStringLiteral("exited with %1").arg(code));
    });

    m_handshake = new QTimer(this);
    m_handshake->setSingleShot(true);
    connect(m_handshake, &QTimer::timeout, this, [this] { stop(QStringLiteral("never connected")); });
    m_handshake->start(handshakeMs);

    m_process->start();
}

void SheetViewerProcess::accept()
{
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        if (m_channel) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *candidate = new Channel(socket, this);
        // Until it has shown the token, a peer may say nothing else.
        connect(candidate, &Channel::request, candidate, [candidate] { candidate->close(); });
        connect(candidate, &Channel::notice, candidate, [candidate] { candidate->close(); });
        connect(candidate, &Channel::closed, candidate, &QObject::deleteLater);
        connect(candidate, &Channel::hello, this, [this, candidate](const QString &token) {
            if (m_channel || !sameToken(token, m_token)) {
                qCWarning(lcSheetViewer) << "Dropped a sheet viewer peer without our token";
                candidate->close();
                return;
            }
            candidate->disconnect(this);
            candidate->disconnect(candidate);
            m_channel = candidate;
            m_token.clear();
            m_handshake->stop();
            // Nobody else may connect now.
            m_server->close();
            connect(candidate, &Channel::notice, this, &SheetViewerProcess::handleNotice);
            connect(candidate, &Channel::request, this, &SheetViewerProcess::handleRequest);
            connect(candidate, &Channel::closed, this, [this] { stop(QStringLiteral("disconnected")); });
            Q_EMIT connected();
            const QList<RemoteSheetPage *> pages = m_pages.values();
            for (RemoteSheetPage *page : pages) {
                if (m_pages.contains(page->id()))
                    page->connected();
            }
        });
    }
}

void SheetViewerProcess::handleNotice(const QString &name, const JsonObject &body)
{
    const std::optional<quint32> pageId = pageIdOf(body);
    if (RemoteSheetPage *page = pageId ? m_pages.value(*pageId) : nullptr)
        page->notice(name, body);
}

void SheetViewerProcess::handleRequest(quint32 id, const QString &name, const JsonObject &body)
{
    const std::optional<quint32> pageId = pageIdOf(body);
    RemoteSheetPage *page = pageId ? m_pages.value(*pageId) : nullptr;
    if (name != u"call" || !page || !page->call(id, body)) {
        if (Channel *open = channel())
            open->fail(id, QStringLiteral("The call was not understood."));
    }
}

void SheetViewerProcess::stop(const QString &why)
{
    if (!m_process && !m_server && !m_channel)
        return;
    qCWarning(lcSheetViewer).noquote() << "The sheet viewer stopped:" << why;
    letGo(Leaving::killed);
    Q_EMIT stopped();
    const QList<RemoteSheetPage *> pages = m_pages.values();
    for (RemoteSheetPage *page : pages) {
        if (m_pages.contains(page->id()))
            page->stopped();
    }
}
