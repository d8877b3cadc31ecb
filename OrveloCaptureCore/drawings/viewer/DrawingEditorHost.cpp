#include "drawings/viewer/DrawingEditorHost.h"

#include "drawings/viewer/DrawingEditorChannelEndpoint.h"
#include "drawings/viewer/DrawingEditorPage.h"
#include "drawings/viewer/DrawingEditorScheme.h"
#include "drawings/viewer/DrawingEditorSchemeHandler.h"
#include "foundation/RecordCodec.h"

#include <QFile>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

Q_DECLARE_LOGGING_CATEGORY(lcDrawingEditor)

namespace {

// Defines window.webkit.messageHandlers.orvelo.postMessage before any script of the page
// runs. The channel comes up only later, asynchronously: what the page posts meanwhile
// (its "ready" first of all) waits in order and goes out as soon as it is up.
const char channelShim[] = R"js(
  var pending = [];
  var endpoint = null;
  var handler = Object.freeze({
    postMessage: function (body) {
      if (endpoint) endpoint.post(body);
      else pending.push(body);
    }
  });
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.orvelo = handler;
  function connect() {
    if (typeof qt === "undefined" || !qt.webChannelTransport) {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      endpoint = channel.objects.orvelo;
      var queued = pending;
      pending = [];
      for (var i = 0; i < queued.length; ++i) endpoint.post(queued[i]);
    });
  }
  connect();
)js";

QString channelScriptSource()
{
    // Qt's client of the channel, kept inside a function so that the page sees only the
    // message handler.
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly))
        qCCritical(lcDrawingEditor) << "Qt's web channel script is missing from its resources";
    return QStringLiteral("(function () {\n") + QString::fromUtf8(client.readAll()) +
           QString::fromUtf8(channelShim) + QStringLiteral("})();\n");
}

} // namespace

struct DrawingEditorHost::SheetFileBox
{
    mutable QMutex mutex;
    QString path;

    QString get() const
    {
        QMutexLocker lock(&mutex);
        return path;
    }
};

DrawingEditorHost::DrawingEditorHost(QString folder, QObject *parent)
    : SheetPage(parent), m_folder(std::move(folder)), m_sheetFile(std::make_shared<SheetFileBox>())
{
}

DrawingEditorHost::~DrawingEditorHost()
{
    // WebEngine wants a profile to outlive its pages, and a page its view.
    delete m_view.data();
    delete m_page;
    delete m_profile;
}

QString DrawingEditorHost::defaultFolder()
{
    return SheetPage::defaultFolder();
}

QUrl DrawingEditorHost::pageUrl()
{
    return QUrl(QLatin1String(DrawingEditorScheme::name) + QStringLiteral("://app/drawing.html"));
}

QWebEngineView *DrawingEditorHost::view(QWidget *parent)
{
    if (!m_page)
        makeView(parent);
    return m_view;
}

QWidget *DrawingEditorHost::widget(QWidget *parent)
{
    return view(parent);
}

void DrawingEditorHost::makeView(QWidget *parent)
{
    // No storage name: off the record, in memory only.
    m_profile = new QWebEngineProfile;
    const std::shared_ptr<SheetFileBox> sheetFile = m_sheetFile;
    m_profile->installUrlSchemeHandler(
        DrawingEditorScheme::name,
        new DrawingEditorSchemeHandler(
            m_folder, [sheetFile] { return sheetFile->get(); }, m_profile));

    m_page = new DrawingEditorPage(m_profile);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(
        QStringLiteral("orvelo"),
        new DrawingEditorChannelEndpoint([this](const QJsonValue &body) { receive(body); }, this));
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("orvelo-channel"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    static const QString source = channelScriptSource();
    shim.setSourceCode(source);
    m_page->scripts().insert(shim);

    m_view = new QWebEngineView(parent);
    m_view->setPage(m_page);
    m_page->watchUserInput(m_view);
}

void DrawingEditorHost::load(const QUrl &url)
{
    if (!m_page)
        makeView(nullptr);
    m_page->load(url);
}

void DrawingEditorHost::setSheetFile(const QString &path)
{
    QMutexLocker lock(&m_sheetFile->mutex);
    m_sheetFile->path = path;
}

void DrawingEditorHost::send(const JsonObject &message)
{
    if (!m_page)
        return;
    m_page->runJavaScript(
        QStringLiteral("window.OrveloMarkupApp && window.OrveloMarkupApp.receive(") +
        JsonValue(message).text() + QStringLiteral("); true;"));
}

void DrawingEditorHost::receive(const QJsonValue &body)
{
    if (!body.isString())
        return;
    JsonValue parsed;
    try {
        parsed = JsonValue::parse(body.toString().toUtf8());
    } catch (const DecodingError &) {
        return;
    }
    const JsonObject *message = parsed.object();
    if (!message)
        return;
    const JsonValue type = message->value(QStringLiteral("type"));
    if (!type.string())
        return;

    if (*type.string() == u"ready") {
        Q_EMIT ready();
    } else if (*type.string() == u"call") {
        const auto id = message->constFind(QStringLiteral("id"));
        const JsonValue method = message->value(QStringLiteral("method"));
        if (id == message->constEnd() || !method.string())
            return;
        const JsonValue args = message->value(QStringLiteral("args"));
        Q_EMIT call(*id, *method.string(), args.array() ? *args.array() : JsonArray());
    } else if (*type.string() == u"dirty") {
        const std::optional<bool> dirty = message->value(QStringLiteral("dirty")).boolValue();
        if (!dirty || *dirty == m_dirty)
            return;
        m_dirty = *dirty;
        Q_EMIT dirtyChanged(m_dirty);
    } else if (*type.string() == u"saved") {
        const std::optional<qint64> id = message->value(QStringLiteral("id")).intValue();
        if (!id)
            return;
        Q_EMIT saved(*id, message->value(QStringLiteral("ok")).boolValue() == true);
    } else if (*type.string() == u"error") {
        const JsonValue text = message->value(QStringLiteral("message"));
        Q_EMIT pageError(text.string() ? *text.string()
                                       : QStringLiteral("The drawing editor could not start."));
    }
}
