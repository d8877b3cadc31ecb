#include "drawings/viewer/SheetViewerService.h"

#include "drawings/viewer/DrawingEditorHost.h"
#include "drawings/viewer/SheetViewerProtocol.h"
#include "foundation/RecordCodec.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QOpenGLWidget>
#include <QWebEngineView>

namespace {

Q_LOGGING_CATEGORY(lcViewerService, "com.orvelo.capture.SheetViewer")

using SheetViewerProtocol::Channel;

std::optional<quint32> pageIdOf(const JsonObject &body)
{
    const std::optional<qint64> id = body.value(QStringLiteral("page")).intValue();
    if (!id || *id <= 0 || *id > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(*id);
}

QString stringOf(const JsonObject &body, const QString &key)
{
    const JsonValue value = body.value(key);
    return value.string() ? *value.string() : QString();
}

QSize sizeOf(const JsonObject &body)
{
    const auto side = [&](const QString &key) {
        return int(std::clamp<qint64>(body.value(key).intValue().value_or(0), 0, 1 << 15));
    };
    return {side(QStringLiteral("width")), side(QStringLiteral("height"))};
}

} // namespace

struct SheetViewerService::Page
{
    std::unique_ptr<DrawingEditorHost> host;
};

SheetViewerService::SheetViewerService(QObject *parent) : QObject(parent) {}

SheetViewerService::~SheetViewerService()
{
    m_pages.clear();
}

bool SheetViewerService::start(const QString &socketName, const QString &token)
{
    auto *socket = new QLocalSocket;
    socket->connectToServer(socketName);
    if (!socket->waitForConnected(10'000)) {
        qCWarning(lcViewerService) << "Could not reach the application:" << socket->errorString();
        delete socket;
        return false;
    }
    m_channel = new Channel(socket, this);
    connect(m_channel, &Channel::request, this, &SheetViewerService::handleRequest);
    connect(m_channel, &Channel::notice, this, &SheetViewerService::handleNotice);
    connect(m_channel, &Channel::hello, m_channel, &Channel::close);
    connect(m_channel, &Channel::closed, this, &SheetViewerService::finished);
    m_channel->sendHello(token);
    return true;
}

void SheetViewerService::handleRequest(quint32 id, const QString &name, const JsonObject &body)
{
    const std::optional<quint32> pageId = pageIdOf(body);
    if (name == u"open" && pageId && !m_pages.contains(*pageId)) {
        open(id, *pageId, body);
        return;
    }
    m_channel->fail(id, QStringLiteral("The sheet viewer did not understand the request."));
}

void SheetViewerService::open(quint32 callId, quint32 pageId, const JsonObject &body)
{
    const QString folder = stringOf(body, QStringLiteral("folder"));
    if (folder.isEmpty()) {
        m_channel->fail(callId, QStringLiteral("The page has no folder."));
        return;
    }
    auto page = std::make_shared<Page>();
    page->host = std::make_unique<DrawingEditorHost>(folder);
    page->host->setSheetFile(stringOf(body, QStringLiteral("file")));
    // The application puts the view's window into its sheet window; it is shown only
    // once it is there, so the window manager never sees it on its own.
    QWebEngineView *view = page->host->view(nullptr);
    view->setWindowFlags(Qt::FramelessWindowHint);
    // The page draws through OpenGL into its view's window. Said before the window is
    // made, it is made for OpenGL at once; otherwise Qt makes it anew when the page's
    // first frame comes, and the window the application holds is gone.
    (new QOpenGLWidget(view))->hide();
    view->resize(sizeOf(body).expandedTo(QSize(1, 1)));
    const WId window = view->winId();
    wire(pageId, *page->host);
    m_pages.insert(pageId, std::move(page));
    m_hadPage = true;
    m_channel->reply(callId, {{QStringLiteral("window"), QString::number(quint64(window))}});
}

void SheetViewerService::wire(quint32 pageId, DrawingEditorHost &host)
{
    const qint64 page = pageId;
    connect(&host, &SheetPage::ready, this, [this, page] {
        if (m_channel)
            m_channel->notify(QStringLiteral("ready"), {{QStringLiteral("page"), page}});
    });
    connect(&host, &SheetPage::dirtyChanged, this, [this, page](bool dirty) {
        if (m_channel)
            m_channel->notify(QStringLiteral("dirty"),
                              {{QStringLiteral("page"), page}, {QStringLiteral("dirty"), dirty}});
    });
    connect(&host, &SheetPage::saved, this, [this, page](qint64 id, bool ok) {
        if (m_channel)
            m_channel->notify(QStringLiteral("saved"), {{QStringLiteral("page"), page},
                                                        {QStringLiteral("id"), id},
                                                        {QStringLiteral("ok"), ok}});
    });
    connect(&host, &SheetPage::pageError, this, [this, page](const QString &message) {
        if (m_channel)
            m_channel->notify(QStringLiteral("error"),
                              {{QStringLiteral("page"), page}, {QStringLiteral("message"), message}});
    });
    const QPointer<DrawingEditorHost> target(&host);
    connect(&host, &SheetPage::call, this,
            [this, page, target](const JsonValue &id, const QString &method, const JsonArray &args) {
                if (!m_channel)
                    return;
                m_channel->call(
                    QStringLiteral("call"),
                    {{QStringLiteral("page"), page},
                     {QStringLiteral("id"), id.text()},
                     {QStringLiteral("method"), method},
                     {QStringLiteral("args"), JsonValue(args).text()}},
                    [target, id](const Channel::Outcome &outcome) {
                        if (!target)
                            return;
                        JsonValue message;
                        if (outcome.ok) {
                            try {
                                message = JsonValue::parse(
                                    stringOf(outcome.body, QStringLiteral("message")).toUtf8());
                            } catch (const DecodingError &) {
                            }
                        }
                        // The page hears of every call it made, answered or not.
                        if (const JsonObject *reply = message.object())
                            target->send(*reply);
                        else
                            target->SheetPage::reply(id, CallError{outcome.message, 0});
                    });
            });
}

void SheetViewerService::handleNotice(const QString &name, const JsonObject &body)
{
    const std::optional<quint32> pageId = pageIdOf(body);
    const std::shared_ptr<Page> page = pageId ? m_pages.value(*pageId) : nullptr;
    if (!page)
        return;
    if (name == u"load") {
        page->host->load();
    } else if (name == u"file") {
        page->host->setSheetFile(stringOf(body, QStringLiteral("path")));
    } else if (name == u"send") {
        try {
            const JsonValue message =
                JsonValue::parse(stringOf(body, QStringLiteral("message")).toUtf8());
            if (const JsonObject *object = message.object())
                page->host->send(*object);
        } catch (const DecodingError &) {
        }
    } else if (name == u"embedded") {
        if (QWebEngineView *view = page->host->view())
            view->show();
    } else if (name == u"close") {
        close(*pageId);
    }
}

void SheetViewerService::close(quint32 pageId)
{
    m_pages.remove(pageId);
    if (m_pages.isEmpty() && m_hadPage)
        Q_EMIT finished();
}
