// The markup editor page's calls into its sheet's model.
#include "api/OdooAPIClient.h"
#include "api/UserFacingMessage.h"
#include "drawings/MarkupHttpTransport.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/SQLiteMarkupOutboxStore.h"
#include "drawings/viewer/DrawingEditorBridge.h"
#include "drawings/viewer/SheetPage.h"
#include "drawings/viewer/DrawingEditorModel.h"
#include "drawings/viewer/DrawingEditorScheme.h"
#include "drawings/viewer/ServerFileDownload.h"
#include "foundation/RecordCodec.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "ui/LinuxWording.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDrawingEditor)

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

QString screenKey(qint64 sheet)
{
    return QStringLiteral("screen:%1").arg(sheet);
}

// Which user the sheet's cached screen was fetched for.
QString screenUserKey(qint64 sheet)
{
    return QStringLiteral("screen_for:%1").arg(sheet);
}

QString getMethod()
{
    return QStringLiteral("GET");
}

// The page of a window left open across a switch of server.
CallError otherServer()
{
    return {QStringLiteral("This sheet is from another server than the one you're signed in to "
                           "now. Close it, or sign in to its server again."),
            400};
}

CallError notOwnServerFile()
{
    return {QStringLiteral("Only files from your Orvelo server can be opened."), 400};
}

CallError notSignedInStore(const std::optional<QString> &problem, const char *fallback)
{
    return {problem.value_or(linuxWording(QString::fromUtf8(fallback))), 400};
}

std::optional<QString> metaOf(SQLiteMarkupOutboxStore &store, const QString &name)
{
    try {
        return store.meta(name);
    } catch (...) {
        return std::nullopt;
    }
}

// Decimal digits with an optional sign, within 64 bits.
std::optional<qint64> cachedInteger(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'+' || c == u'-')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<JsonObject> cachedScreen(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    try {
        const JsonValue value = JsonValue::parse(text->toUtf8());
        if (const JsonObject *object = value.object())
            return *object;
    } catch (...) {
    }
    return std::nullopt;
}

// The query of a drawings API call as the page gave it, in texts; values that have no
// one text (arrays, objects, null) are left out.
QMap<QString, QString> queryTexts(const JsonObject &query)
{
    QMap<QString, QString> texts;
    for (auto it = query.constBegin(); it != query.constEnd(); ++it) {
        const JsonValue &value = it.value();
        if (const QString *text = value.string())
            texts.insert(it.key(), *text);
        else if (const std::optional<bool> flag = value.boolValue())
            texts.insert(it.key(), *flag ? QStringLiteral("1") : QStringLiteral("0"));
        else if (value.numberValue())
            texts.insert(it.key(), value.text());
    }
    return texts;
}

// A failed answer of the server as the page is told it.
CallError answerError(const MarkupHttpResult &answer, const QString &fallback)
{
    if (answer.body)
        if (const JsonObject *object = answer.body->object()) {
            const JsonValue message = object->value(QStringLiteral("message"));
            if (const QString *text = message.string())
                return {*text, answer.status};
        }
    return {fallback, answer.status};
}

// The sheet's local rows and queued ops; either is empty when it cannot be read.
std::pair<QList<LocalMarkup>, QList<MarkupOp>> rowsAndOps(MarkupOutbox &outbox, qint64 sheet)
{
    std::pair<QList<LocalMarkup>, QList<MarkupOp>> read;
    try {
        read.first = outbox.store().markups(sheet);
    } catch (...) {
    }
    try {
        read.second = outbox.ops(sheet);
    } catch (...) {
    }
    return read;
}

} // namespace

QCoro::Task<CallOutcome> DrawingEditorModel::call(QString method, JsonArray args)
{
    const auto stringAt = [&args](qsizetype index) {
        const QString *text = index < args.size() ? args.at(index).string() : nullptr;
        return text ? *text : QString();
    };
    // Every call works on the window's server: its cache, its queue or its API. None
    // runs while the settings name another server, signed in to as another account.
    if (!onOwnServer())
        co_return method == u"openUrl" ? notOwnServerFile() : otherServer();
    if (method == u"markups.load")
        co_return co_await load();
    if (method == u"markups.save") {
        if (!m_outbox)
            co_return notSignedInStore(m_problem, "Markups can't be saved on this Mac.");
        const JsonArray items =
            args.size() >= 2 && args.at(1).array() ? *args.at(1).array() : JsonArray();
        co_return co_await save(items);
    }
    if (method == u"request")
        co_return co_await request(args);
    if (method == u"comments.add") {
        if (!m_outbox)
            co_return notSignedInStore(m_problem, "Comments can't be kept on this Mac.");
        const QString uuid = stringAt(1);
        const QString body = stringAt(2);
        co_return co_await addComment(uuid, body);
    }
    if (method == u"openUrl") {
        const QString url = stringAt(0);
        co_return co_await openUrl(url);
    }
    if (method == u"openSheet") {
        const std::optional<qint64> id = args.isEmpty() ? std::nullopt : args.at(0).intValue();
        co_return co_await openSheet(id);
    }
    co_return CallError{QStringLiteral("The app does not know %1.").arg(method), 404};
}

QString DrawingEditorModel::connectedUser() const
{
    if (!m_services.settings)
        return {};
    return m_services.settings->defaults()
        .string(SettingsKeys::connectedUserName)
        .value_or(QString());
}

void DrawingEditorModel::cacheScreen(const JsonObject &screen)
{
    // The entries count only for the user they were fetched for: after a switch of user
    // on the same server, the previous user must not author offline markups or decide
    // whether the sheet can be marked up.
    const QString user = connectedUser();
    const auto write = [this](const QString &name, const QString &value) {
        const std::shared_ptr<SQLiteMarkupOutboxStore> cache = store();
        if (!cache)
            return;
        try {
            cache->setMeta(name, value);
        } catch (...) {
        }
    };
    write(screenKey(m_sheet.id), JsonValue(screen).text());
    write(screenUserKey(m_sheet.id), user);
    const std::optional<qint64> userId = screen.value(key("user_id")).intValue();
    const JsonValue nameValue = screen.value(key("user_name"));
    const QString *userName = nameValue.string();
    if (userId)
        write(key("user_id"), QString::number(*userId));
    if (userName)
        write(key("user_name"), *userName);
    if (userId || userName)
        write(key("user_for"), user);
}

QCoro::Task<JsonValue> DrawingEditorModel::load()
{
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 sheetId = m_sheet.id;

    std::optional<JsonObject> screen;
    if (isConnected()) {
        const QString method = getMethod();
        const QString path = QStringLiteral("/sheet/%1/screen").arg(sheetId);
        const QMap<QString, QString> query;
        const std::optional<JsonValue> body;
        const MarkupHttpResult answer = co_await m_transport->api(method, path, query, body);
        if (!*alive)
            co_return JsonValue();
        if (answer.status == 200 && answer.body && answer.body->object()) {
            screen = *answer.body->object();
            cacheScreen(*screen);
        }
    }

    m_userId.reset();
    m_userName.clear();
    if (const std::shared_ptr<SQLiteMarkupOutboxStore> cache = store()) {
        const QString user = connectedUser();
        if (!screen && metaOf(*cache, screenUserKey(sheetId)) == user)
            screen = cachedScreen(metaOf(*cache, screenKey(sheetId)));
        if (metaOf(*cache, key("user_for")) == user) {
            m_userId = cachedInteger(metaOf(*cache, key("user_id")));
            m_userName = metaOf(*cache, key("user_name")).value_or(QString());
        }
    }

    JsonObject context;
    if (screen) {
        context = *screen;
    } else {
        context = {{key("sheet_revision_id"), sheetId},
                   {key("document_number"), m_sheet.documentNumber},
                   {key("sheet_no"), m_sheet.sheetNo},
                   {key("revision_code"), m_sheet.revision},
                   {key("document_title"), m_sheet.title}};
    }
    context.insert(key("url"),
                   QLatin1String(DrawingEditorScheme::name) + QStringLiteral("://app/sheet.pdf"));
    context.insert(key("thumbnails"), false);
    if (!m_userId) {
        context.insert(key("can_mark"), false);
    } else {
        context.insert(key("user_id"), *m_userId);
        if (!screen)
            context.insert(key("can_mark"), m_outbox != nullptr);
    }
    if (!m_outbox)
        context.insert(key("can_mark"), false);

    if (m_outbox && isConnected() && onOwnServer()) {
        const std::shared_ptr<MarkupOutbox> outbox = m_outbox;
        const QList<qint64> pull{sheetId};
        try {
            co_await outbox->sync(pull);
        } catch (...) {
        }
        if (!*alive)
            co_return JsonValue();
    }
    setOffline(!screen || !isConnected());

    const JsonArray shownMarks = marks();
    m_shownIds.clear();
    for (const JsonValue &mark : shownMarks)
        if (const JsonObject *object = mark.object()) {
            const JsonValue id = object->value(key("id"));
            if (const QString *text = id.string())
                m_shownIds.insert(*text);
        }
    co_await refreshFooter();
    co_return JsonObject{{key("context"), context}, {key("markups"), shownMarks}};
}

QCoro::Task<> DrawingEditorModel::syncAfterChange()
{
    if (!isConnected()) {
        setOffline(true);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MarkupOutbox> outbox = m_outbox;
    const QList<qint64> pull{m_sheet.id};
    bool deferred = false;
    try {
        deferred = (co_await outbox->sync(pull)).deferred;
    } catch (...) {
        deferred = false;
    }
    if (*alive)
        setOffline(deferred);
}

QCoro::Task<CallOutcome> DrawingEditorModel::save(JsonArray items)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MarkupOutbox> outbox = m_outbox;
    try {
        outbox->record(m_sheet.id, DrawingEditorBridge::editorOps(items));
    } catch (...) {
        const QString description = userFacingMessage(std::current_exception());
        qCCritical(lcDrawingEditor).noquote() << "Recording markups failed:" << description;
        co_return CallError{
            linuxWording(QStringLiteral("The markups could not be saved on this Mac: ")) +
                description,
            400};
    }
    co_await syncAfterChange();
    if (!*alive)
        co_return CallError{QStringLiteral("The sheet was closed."), 0};

    const std::pair<QList<LocalMarkup>, QList<MarkupOp>> read = rowsAndOps(*outbox, m_sheet.id);
    const QList<LocalMarkup> &rows = read.first;
    const QList<MarkupOp> &ops = read.second;
    const DrawingEditorBridge::SaveResults results =
        DrawingEditorBridge::results(items, rows, ops, m_userId, m_userName);
    for (const auto &[seq, decision] : results.decisions) {
        try {
            outbox->decide(seq, decision);
        } catch (...) {
        }
    }
    m_shownIds.clear();
    try {
        for (const LocalMarkup &row : outbox->store().markups(m_sheet.id))
            m_shownIds.insert(row.uuid);
    } catch (...) {
        m_shownIds.clear();
    }
    co_await refreshFooter();
    co_return JsonValue(results.results);
}

QCoro::Task<CallOutcome> DrawingEditorModel::addComment(QString uuid, QString body)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MarkupOutbox> outbox = m_outbox;
    try {
        outbox->record(m_sheet.id, {EditorMarkupOp::comment(uuid, body)});
    } catch (...) {
        co_return CallError{
            linuxWording(QStringLiteral("The comment could not be kept on this Mac: ")) +
                userFacingMessage(std::current_exception()),
            400};
    }
    co_await syncAfterChange();
    if (!*alive)
        co_return CallError{QStringLiteral("The sheet was closed."), 0};

    const std::pair<QList<LocalMarkup>, QList<MarkupOp>> read = rowsAndOps(*outbox, m_sheet.id);
    const QList<LocalMarkup> &rows = read.first;
    const QList<MarkupOp> &ops = read.second;
    const DrawingEditorBridge::CommentResult result =
        DrawingEditorBridge::commentResult(uuid, rows, ops, m_userId, m_userName);
    for (const qint64 seq : result.dismiss) {
        try {
            outbox->decide(seq, MarkupDecision::Dismiss);
        } catch (...) {
        }
    }
    co_await refreshFooter();
    co_return JsonValue(result.result);
}

QCoro::Task<CallOutcome> DrawingEditorModel::request(JsonArray args)
{
    const QString *methodText = args.size() > 0 ? args.at(0).string() : nullptr;
    const QString *pathText = args.size() > 1 ? args.at(1).string() : nullptr;
    const JsonObject *optionsObject = args.size() > 2 ? args.at(2).object() : nullptr;
    const QString method = methodText ? *methodText : getMethod();
    const QString path = pathText ? *pathText : QString();
    const JsonObject options = optionsObject ? *optionsObject : JsonObject();

    const JsonValue queryValue = options.value(key("query"));
    const QMap<QString, QString> query =
        queryValue.object() ? queryTexts(*queryValue.object()) : QMap<QString, QString>();
    if (method != u"GET" && method != u"POST")
        co_return CallError{QStringLiteral("Not allowed."), 405};
    std::optional<JsonValue> body;
    if (options.contains(key("body")))
        body = options.value(key("body"));

    const MarkupHttpResult answer = co_await m_transport->api(method, path, query, body);
    if (answer.status >= 200 && answer.status <= 299)
        co_return answer.body.value_or(JsonValue());
    if (answer.status != 0)
        co_return answerError(answer, QStringLiteral("The server answered %1.").arg(answer.status));
    co_return answerError(
        answer, QStringLiteral("Orvelo can't be reached right now. Try again when you're online."));
}

QCoro::Task<CallOutcome> DrawingEditorModel::openSheet(std::optional<qint64> id)
{
    if (!id)
        co_return CallError{QStringLiteral("No sheet."), 400};
    const std::shared_ptr<bool> alive = m_alive;
    const QString method = getMethod();
    const QString path = QStringLiteral("/sheet/%1").arg(*id);
    const QMap<QString, QString> query;
    const std::optional<JsonValue> body;
    const MarkupHttpResult answer = co_await m_transport->api(method, path, query, body);
    if (!*alive)
        co_return CallError{QStringLiteral("The sheet was closed."), 0};
    if (answer.status == 200 && answer.body && answer.body->object()) {
        std::optional<DrawingSheet> sheet;
        try {
            sheet = decodeJsonRecord<DrawingSheet>(answer.body->data());
        } catch (...) {
        }
        // Switched while the answer came: the sheet windows now open the other server's
        // sheets, and this record is not one of them.
        if (!onOwnServer())
            co_return otherServer();
        if (sheet) {
            if (m_services.openSheet)
                m_services.openSheet(*sheet);
            co_return JsonValue();
        }
    }
    co_return answerError(answer, QStringLiteral("That sheet can't be opened right now."));
}

QCoro::Task<CallOutcome> DrawingEditorModel::openUrl(QString url)
{
    if (!m_services.settings || !m_services.makeClient)
        co_return notOwnServerFile();
    // Both live in this frame until the download has ended, also when the model goes.
    const std::unique_ptr<OdooAPIClient> client = m_services.makeClient();
    ServerFileDownload download(*m_services.settings, *client, m_services.reveal,
                                m_services.downloadsFolder);
    co_return co_await download.open(url);
}
